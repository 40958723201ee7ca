// The "Preparing game" window, drawn instead of the pages while the launch
// preparation worker runs.
#include "launcher/pages/pages.h"

#include <imgui.h>

#include <cstring>

// Paints the backdrop over the whole viewport and, if a job is published, a centred fixed window
// with its progress and a Cancel button. Progress and text come from the job under its lock; a
// cancel goes back through the job's cancel_requested flag. Without a job just the backdrop is
// drawn.
void preparing_modal_draw(const launcher_theme *theme)
{
    launch_preparation_job *job = prep_job_published();
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    launcher_backdrop_draw(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
    if (!job)
        return;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
    int pushed = 0;
    if (theme) {
        ImGui::PushStyleColor(ImGuiCol_WindowBg,
                              ImVec4(theme->background.r, theme->background.g, theme->background.b,
                                     theme->background.a));
        pushed = 1;
    }
    bool shown = ImGui::Begin("Preparing game##launch_commit", nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_NoSavedSettings);
    // Begin has already used the colour. Without a theme, pushed is 0 and nothing is popped.
    ImGui::PopStyleColor(pushed);
    if (shown) {
        launcher_text("Preparing your game...");
        float progress;
        char text[sizeof job->progress_text];
        {
            // Held just for the copy, so the drawing below does not keep the lock from other
            // threads.
            std::lock_guard<std::mutex> hold(job->lock);
            progress = job->progress;
            std::memcpy(text, job->progress_text, sizeof text);
        }
        // A negative fraction makes the bar run back and forth.
        float fraction = progress >= 0.0f ? progress : -(float)ImGui::GetTime();
        ImGui::ProgressBar(fraction, ImVec2(-1.0f, 12.0f), "");
        if (text[0])
            launcher_text_wrapped(text);
        launcher_text_wrapped(job->closing ? "Closing when preparation finishes."
                                           : "Checking and preparing your selected content. Please wait.");
        bool cancelling = job->cancel_requested.load();
        if (job->progress_operation && !cancelling && ImGui::Button("Cancel"))
            job->cancel_requested.store(true);
        // Read again, so the message appears in the same frame as the click; the button is gone
        // from the next frame on.
        if (job->cancel_requested.load())
            launcher_text("Canceling preparation...");
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
}
