#include "dnssd/ServiceDiscovery.h"

#include "Version.h"
#include "discovery/Protocol.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

namespace {

// How long to wait before reaching for the system bus again when it was not there: the
// bus rarely comes back, so the waits grow long and cost no idle wake-ups worth measuring.
constexpr std::chrono::seconds FirstRetry{10};
constexpr std::chrono::seconds LongestRetry{600};

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

} // namespace

// Everything below runs on the poll's thread, or under its lock.
struct ServiceDiscovery::Native {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    AvahiTimeout* retry = nullptr;
    std::chrono::seconds nextRetry = FirstRetry;

    bool announcing = false;
    std::string name;
    Found found;
    std::size_t resolving = 0;
    // What this browse has resolved: instance, interface. Bounded by MaxRecords.
    std::set<std::tuple<std::string, AvahiIfIndex>> known;
    bool toldTooMany = false;

    // The state last said, so that each is said once.
    enum class Said { Nothing, NoBus, NoResponder, Running } said = Said::Nothing;

    Native()
        : poll(avahi_threaded_poll_new())
        , name(InstanceName(HostName()))
    {
        if (!poll)
            return;
        const AvahiPoll* api = avahi_threaded_poll_get(poll);
        retry = api->timeout_new(api, nullptr, &Native::Retry, this);
        connect();
        if (avahi_threaded_poll_start(poll) < 0) {
            qCDebug(lcDnsSd) << "the responder's thread could not start: no DNS-SD";
            freeClient();
            api->timeout_free(retry);
            avahi_threaded_poll_free(poll);
            poll = nullptr;
        }
    }

    ~Native()
    {
        if (!poll)
            return;
        avahi_threaded_poll_stop(poll);
        freeClient();
        avahi_threaded_poll_get(poll)->timeout_free(retry);
        avahi_threaded_poll_free(poll);
    }

    void say(Said now, const QString& text)
    {
        if (said == now)
            return;
        said = now;
        qCDebug(lcDnsSd).noquote() << text;
    }

    void connect()
    {
        int error = 0;
        client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Native::ClientChanged, this,
                                  &error);
        if (client)
            return;
        say(Said::NoBus, QStringLiteral("the system bus cannot be reached (%1): not announced, not browsed; "
                                        "tried again from time to time")
                             .arg(QString::fromUtf8(avahi_strerror(error))));
        retryIn(nextRetry);
        nextRetry = std::min(nextRetry * 2, LongestRetry);
    }

    void retryIn(std::chrono::seconds delay)
    {
        timeval when{};
        avahi_elapse_time(&when, unsigned(std::chrono::milliseconds(delay).count()), 0);
        avahi_threaded_poll_get(poll)->timeout_update(retry, &when);
    }

    static void Retry(AvahiTimeout*, void* self)
    {
        auto& native = *static_cast<Native*>(self);
        native.freeClient();
        native.connect();
    }

    // Frees the client and all it made: its entry group, browser and resolvers.
    void freeClient()
    {
        if (client)
            avahi_client_free(client);
        client = nullptr;
        group = nullptr;
        browser = nullptr;
        resolving = 0;
        known.clear();
    }

    static void ClientChanged(AvahiClient* c, AvahiClientState state, void* self)
    {
        auto& native = *static_cast<Native*>(self);
        // Called from within avahi_client_new too, before it has returned the client.
        native.client = c;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            native.nextRetry = FirstRetry;
            native.say(Said::Running, QStringLiteral("the responder is running"));
            native.register_();
            native.startBrowsing();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The responder's host name changes: what was registered goes until it runs.
            if (native.group)
                avahi_entry_group_reset(native.group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            native.say(Said::NoResponder, QStringLiteral("the mDNS responder is not running: not announced, not "
                                                         "browsed until it is"));
            break;
        case AVAHI_CLIENT_FAILURE:
            // The bus went (the responder going leaves the client waiting in CONNECTING):
            // a new client, once out of this callback.
            native.say(Said::NoBus, QStringLiteral("the connection to the responder failed (%1): tried again")
                                        .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(c)))));
            native.nextRetry = FirstRetry;
            native.retryIn(std::chrono::seconds(0));
            break;
        }
    }

    // Registers the service, or again after a reset; under the poll's lock or on its thread.
    void register_()
    {
        if (!announcing || !client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        if (!group) {
            group = avahi_entry_group_new(client, &Native::GroupChanged, this);
            if (!group) {
                qCDebug(lcDnsSd) << "no entry group:" << avahi_strerror(avahi_client_errno(client));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(group))
            return;
        const std::string version = std::string("version=") + QuorvelVersion;
        for (;;) {
            const int result =
                avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                              name.c_str(), ServiceType, nullptr, nullptr, DiscoveryPort, "txtvers=1",
                                              version.c_str(), static_cast<const char*>(nullptr));
            if (result == AVAHI_ERR_COLLISION) {
                takeAlternativeName();
                continue;
            }
            if (result < 0) {
                qCDebug(lcDnsSd) << "could not add the service:" << avahi_strerror(result);
                return;
            }
            break;
        }
        if (const int result = avahi_entry_group_commit(group); result < 0)
            qCDebug(lcDnsSd) << "could not register the service:" << avahi_strerror(result);
    }

    void takeAlternativeName()
    {
        char* alternative = avahi_alternative_service_name(name.c_str());
        qCDebug(lcDnsSd).noquote() << QStringLiteral("\"%1\" is taken on the network: announced as \"%2\"")
                                          .arg(QString::fromStdString(name), QString::fromUtf8(alternative));
        name = alternative;
        avahi_free(alternative);
    }

    static void GroupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self)
    {
        auto& native = *static_cast<Native*>(self);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            qCDebug(lcDnsSd).noquote() << QStringLiteral("announced as \"%1\"").arg(QString::fromStdString(native.name));
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            native.takeAlternativeName();
            avahi_entry_group_reset(g);
            native.register_();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            qCDebug(lcDnsSd) << "the service's registration failed:"
                             << avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g)));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void startBrowsing()
    {
        if (!found || browser || !client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        // Over IPv4 mDNS only: the A records a copy's address comes from are not sent over
        // IPv6 by default, so a record heard there may never resolve.
        browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, ServiceType, nullptr,
                                            AvahiLookupFlags(0), &Native::Browsed, this);
        if (!browser)
            qCDebug(lcDnsSd) << "could not browse:" << avahi_strerror(avahi_client_errno(client));
    }

    static void Browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* instance, const char* type, const char* domain, AvahiLookupResultFlags, void* self)
    {
        auto& native = *static_cast<Native*>(self);
        if (event == AVAHI_BROWSER_FAILURE) {
            qCDebug(lcDnsSd) << "browsing failed:" << avahi_strerror(avahi_client_errno(native.client));
            return;
        }
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
            return;
        const auto key = std::make_tuple(std::string(instance), interface);
        if (event == AVAHI_BROWSER_REMOVE) {
            native.known.erase(key);
            return;
        }
        if (native.known.count(key) != 0)
            return;
        if (native.known.size() >= MaxRecords || native.resolving >= MaxResolving) {
            if (!std::exchange(native.toldTooMany, true))
                qCDebug(lcDnsSd) << "more records than" << MaxRecords << "at once, or" << MaxResolving
                                 << "being resolved: the rest are left";
            return;
        }
        if (avahi_service_resolver_new(native.client, interface, protocol, instance, type, domain, AVAHI_PROTO_INET,
                                       AvahiLookupFlags(0), &Native::Resolved, self)) {
            native.known.insert(key);
            ++native.resolving;
        }
    }

    static void Resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char* instance, const char*, const char*, const char*,
                         const AvahiAddress* address, uint16_t, AvahiStringList*, AvahiLookupResultFlags flags,
                         void* self)
    {
        auto& native = *static_cast<Native*>(self);
        --native.resolving;
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            AnnouncedCopy copy;
            copy.instance = instance;
            char interfaceName[IF_NAMESIZE] = {};
            if (interface >= 0 && if_indextoname(unsigned(interface), interfaceName))
                copy.interfaceName = interfaceName;
            copy.address = Ipv4{ntohl(address->data.ipv4.address)};
            copy.local = (flags & (AVAHI_LOOKUP_RESULT_LOCAL | AVAHI_LOOKUP_RESULT_OUR_OWN)) != 0;
            native.found(copy);
        } else {
            // Tried again if it is heard of again.
            native.known.erase(std::make_tuple(std::string(instance), interface));
        }
        avahi_service_resolver_free(resolver);
    }
};

ServiceDiscovery::ServiceDiscovery()
    : native_(std::make_unique<Native>())
{
}

ServiceDiscovery::~ServiceDiscovery() = default;

void ServiceDiscovery::announce()
{
    if (!native_->poll)
        return;
    avahi_threaded_poll_lock(native_->poll);
    native_->announcing = true;
    native_->register_();
    avahi_threaded_poll_unlock(native_->poll);
}

void ServiceDiscovery::browse(Found found)
{
    if (!native_->poll)
        return;
    avahi_threaded_poll_lock(native_->poll);
    native_->found = std::move(found);
    native_->startBrowsing();
    avahi_threaded_poll_unlock(native_->poll);
}
