#pragma once

#include "platform/UiReply.h"
#include "platform/gtk/GtkThread.h"

#include <glib-object.h>

#include <memory>
#include <utility>

namespace plat {

// GTK thread. Takes down what a session showed, the way its kind goes: a menu lets go of the pointer and
// keyboard first, a native dialog has its own call. Drops the session's reference.
void closeShownObject(GObject* shown);

// What one menu or dialog shown for a reply holds until it is gone: the shown object and the reply. The reply is
// answered once, by whatever comes first (a choice, Esc or the close box, the asker's thread ending); once it is
// answered, the object is closed, once, on GTK's thread. Signal handlers reach the session only while it lives.
//
// GTK thread, except the reply, which any thread may answer.
template <typename T>
class GtkReplySession : public std::enable_shared_from_this<GtkReplySession<T>> {
public:
    // `shown` is a reference the session owns from now on (a sunk floating one, or a native dialog's own).
    static std::shared_ptr<GtkReplySession> open(GtkThread& gtk, GObject* shown, std::shared_ptr<UiReply<T>> reply)
    {
        std::shared_ptr<GtkReplySession> session(new GtkReplySession(shown, std::move(reply)));
        // The reply holds the session until it is answered, wherever the answer comes from, and GTK's thread
        // then holds it until what it shows is closed.
        session->m_reply->whenAnswered([&gtk, session] { gtk.run([session] { session->close(); }); });
        return session;
    }

    // Connects `signal` of `instance` to `handler(session, instance, args...)`, called only while the session
    // lives; `Args` are the signal's own arguments, between the instance and the handler's data.
    template <typename... Args, typename Handler>
    void onSignal(gpointer instance, const char* signal, Handler handler)
    {
        struct Bound {
            std::weak_ptr<GtkReplySession> session;
            Handler handler;
        };
        g_signal_connect_data(
            instance, signal, G_CALLBACK(+[](gpointer emitter, Args... args, gpointer data) {
                auto* bound = static_cast<Bound*>(data);
                if (auto s = bound->session.lock())
                    bound->handler(*s, emitter, args...);
            }),
            new Bound{this->weak_from_this(), std::move(handler)},
            +[](gpointer data, GClosure*) { delete static_cast<Bound*>(data); }, GConnectFlags(0));
    }

    // Any thread; the first answer counts.
    void answer(T value) { m_reply->answer(std::move(value)); }
    void cancel() { m_reply->cancel(); }

    // Closes what is shown now rather than when the answer's close comes round; the second close does nothing.
    void close()
    {
        if (GObject* shown = std::exchange(m_shown, nullptr))
            closeShownObject(shown);
    }

private:
    GtkReplySession(GObject* shown, std::shared_ptr<UiReply<T>> reply)
        : m_shown(shown)
        , m_reply(std::move(reply))
    {
    }

    GObject* m_shown;  // owned until close()
    const std::shared_ptr<UiReply<T>> m_reply;
};

}  // namespace plat
