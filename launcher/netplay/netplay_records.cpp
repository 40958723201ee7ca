// The component fills fixed text fields; a field it left unterminated must
// not run into the next one when the launcher reads it.
#include "launcher/netplay/netplay_host_ops.h"

namespace {

// Taking the field by array reference lets the compiler supply N, so the write lands on the last
// byte of that field; a plain pointer would not compile. Text with an earlier terminator reads the
// same afterwards, while text that fills an 8-byte field is cut to its first 7 bytes.
template <size_t N> void close_text(char (&field)[N]) { field[N - 1] = '\0'; }

} // namespace

extern "C" {

// Null is ignored here and in the functions below. They close text fields one by one, so a text
// field added to a record needs its own line.
void netplay_record_terminate_summary(lobby_summary *r)
{
    if (!r)
        return;
    close_text(r->address);
    close_text(r->name);
    close_text(r->country);
}

void netplay_record_terminate_player(online_player *r)
{
    if (!r)
        return;
    close_text(r->name);
    close_text(r->account_id);
    close_text(r->country);
    close_text(r->lobby_name);
}

void netplay_record_terminate_chat(chat_message *r)
{
    if (!r)
        return;
    close_text(r->sender_name);
    close_text(r->message_id);
    close_text(r->sender_account_id);
    close_text(r->text);
}

void netplay_record_terminate_member(lobby_member *r)
{
    if (!r)
        return;
    close_text(r->name);
    close_text(r->account_id);
    close_text(r->country);
    close_text(r->files_needed);
}

void netplay_record_terminate_address(local_address *r)
{
    if (!r)
        return;
    close_text(r->address);
    close_text(r->label);
}

void netplay_record_terminate_queue(automatch_queue *r)
{
    if (!r)
        return;
    close_text(r->id);
    close_text(r->label);
    close_text(r->description);
    close_text(r->release);
}

void netplay_record_terminate_offer(match_offer *r)
{
    if (!r)
        return;
    close_text(r->opponent_name);
    close_text(r->opponent_handle);
    close_text(r->country);
    close_text(r->queue_name);
}

// The status, host_runs and needs_files fields are character arrays like the rest, so they need
// closing too.
void netplay_record_terminate_mod(lobby_mod *r)
{
    if (!r)
        return;
    close_text(r->package_id);
    close_text(r->version);
    close_text(r->name);
    close_text(r->status);
    close_text(r->host_runs);
    close_text(r->needs_files);
}

} // extern "C"
