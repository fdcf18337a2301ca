#pragma once
// A bare GUPnP client of a ContentDirectory on loopback, for the benchmarks:
// each Browse is gupnp_service_proxy_call_action and GUPnP-AV's DIDL-Lite
// parser, the baseline the library's walks are measured against. Header
// only: its users link GUPnP and GUPnP-AV themselves.
#include <libgupnp-av/gupnp-av.h>
#include <libgupnp/gupnp.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace TervaneuppcTesting {

class GupnpBrowser {
public:
    GupnpBrowser() = default;
    GupnpBrowser(const GupnpBrowser&) = delete;
    GupnpBrowser& operator=(const GupnpBrowser&) = delete;
    ~GupnpBrowser()
    {
        if (proxy_) g_object_unref(proxy_);
        if (point_) g_object_unref(point_);
        if (context_) g_object_unref(context_);
    }

    // Waits (20 s at most) for the first ContentDirectory announced on lo.
    bool Open()
    {
        GError* error = nullptr;
        context_ = gupnp_context_new_full("lo", nullptr, 0, GSSDP_UDA_VERSION_1_0, &error);
        if (!context_) {
            g_clear_error(&error);
            return false;
        }
        point_ = gupnp_control_point_new(context_, "urn:schemas-upnp-org:service:ContentDirectory:1");
        g_signal_connect(point_, "service-proxy-available", G_CALLBACK(OnProxy), this);
        gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(point_), TRUE);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!proxy_ && std::chrono::steady_clock::now() < limit) g_main_context_iteration(nullptr, TRUE);
        return proxy_ != nullptr;
    }

    // The id of the child container of id with this title.
    std::string Child(const std::string& id, const std::string& title)
    {
        std::string found;
        Browse(id, 100, [&](GUPnPDIDLLiteObject* object) {
            if (GUPNP_IS_DIDL_LITE_CONTAINER(object) && title == gupnp_didl_lite_object_get_title(object))
                found = gupnp_didl_lite_object_get_id(object);
        });
        return found;
    }

    // Every child of id, page by page, each parsed into an object that is
    // kept (as a client keeps what it browsed); afterPage is told the count
    // so far and the total after each page. The number of children.
    std::size_t Browse(const std::string& id, unsigned page, const std::function<void(GUPnPDIDLLiteObject*)>& each,
                       const std::string& filter = "*",
                       const std::function<void(unsigned, unsigned)>& afterPage = nullptr)
    {
        std::vector<GUPnPDIDLLiteObject*> kept;
        unsigned start = 0;
        for (;;) {
            GError* error = nullptr;
            GUPnPServiceProxyAction* action = gupnp_service_proxy_action_new(
                "Browse", "ObjectID", G_TYPE_STRING, id.c_str(), "BrowseFlag", G_TYPE_STRING, "BrowseDirectChildren",
                "Filter", G_TYPE_STRING, filter.c_str(), "StartingIndex", G_TYPE_UINT, start, "RequestedCount",
                G_TYPE_UINT, page, "SortCriteria", G_TYPE_STRING, "", nullptr);
            gupnp_service_proxy_call_action(proxy_, action, nullptr, &error);
            char* result = nullptr;
            unsigned returned = 0, total = 0;
            if (!error)
                gupnp_service_proxy_action_get_result(action, &error, "Result", G_TYPE_STRING, &result,
                                                      "NumberReturned", G_TYPE_UINT, &returned, "TotalMatches",
                                                      G_TYPE_UINT, &total, nullptr);
            gupnp_service_proxy_action_unref(action);
            if (error) {
                g_clear_error(&error);
                break;
            }
            GUPnPDIDLLiteParser* parser = gupnp_didl_lite_parser_new();
            struct Sink {
                std::vector<GUPnPDIDLLiteObject*>* kept;
                const std::function<void(GUPnPDIDLLiteObject*)>* each;
            } sink{&kept, &each};
            g_signal_connect(parser, "object-available",
                             G_CALLBACK(+[](GUPnPDIDLLiteParser*, GUPnPDIDLLiteObject* object, gpointer data) {
                                 auto* into = static_cast<Sink*>(data);
                                 (*into->each)(object);
                                 into->kept->push_back(GUPNP_DIDL_LITE_OBJECT(g_object_ref(object)));
                             }),
                             &sink);
            gupnp_didl_lite_parser_parse_didl(parser, result ? result : "", nullptr);
            g_object_unref(parser);
            g_free(result);
            start += returned;
            if (afterPage) afterPage(start, total);
            if (returned == 0 || start >= total) break;
        }
        const std::size_t count = kept.size();
        for (GUPnPDIDLLiteObject* object : kept) g_object_unref(object);
        return count;
    }

private:
    static void OnProxy(GUPnPControlPoint*, GUPnPServiceProxy* proxy, gpointer data)
    {
        auto* self = static_cast<GupnpBrowser*>(data);
        if (!self->proxy_) self->proxy_ = GUPNP_SERVICE_PROXY(g_object_ref(proxy));
    }

    GUPnPContext* context_ = nullptr;
    GUPnPControlPoint* point_ = nullptr;
    GUPnPServiceProxy* proxy_ = nullptr;
};

} // namespace TervaneuppcTesting
