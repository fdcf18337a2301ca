#pragma once
// Runs work on the thread that iterates a GLib main context and waits for
// it: GSSDP and libsoup objects belong to the context they were made in.
// Not for that thread itself (it would wait for itself).
#include <glib.h>

#include <future>

namespace Hnc {

template <class F>
void CallOnContext(GMainContext* context, F&& work)
{
    struct Call {
        F& work;
        std::promise<void> done;
    } call{work, {}};
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->work();
            c->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &call);
    call.done.get_future().wait();
}

} // namespace Hnc
