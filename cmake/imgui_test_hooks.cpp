// Dear ImGui's item hooks (IMGUI_ENABLE_TEST_ENGINE), forwarded to whoever
// installed a handler; with none installed they do nothing. The launcher's
// item dump installs them for its page tests.
#include "imgui.h"
#include "imgui_internal.h"

#include <cstdarg>

void (*vendrel_imgui_item_add)(ImGuiContext *, ImGuiID, const ImRect &) = nullptr;
void (*vendrel_imgui_item_info)(ImGuiContext *, ImGuiID, const char *) = nullptr;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext *ctx, ImGuiID id, const ImRect &bb, const ImGuiLastItemData *)
{
    if (vendrel_imgui_item_add)
        vendrel_imgui_item_add(ctx, id, bb);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *ctx, ImGuiID id, const char *label, ImGuiItemStatusFlags)
{
    if (vendrel_imgui_item_info)
        vendrel_imgui_item_info(ctx, id, label);
}

void ImGuiTestEngineHook_Log(ImGuiContext *, const char *, ...) {}

const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *, ImGuiID) { return nullptr; }
