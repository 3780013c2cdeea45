/* A hostile responder's worth of records: publishes COUNT services of type
 * _quorvel._udp through the host's avahi-daemon, each named "flood N" on a host name of
 * its own at 10.200.(N / 250).(1 + N % 250), and one more, "zero", at 0.0.0.0; all in
 * one entry group, unprobed, so that thousands are out in seconds. Prints "published"
 * once the group is established and runs until killed.
 *   many_records COUNT */
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>

static int count;
static AvahiSimplePoll *poll_;

static void group_changed(AvahiEntryGroup *g, AvahiEntryGroupState state, void *unused)
{
    (void)g;
    (void)unused;
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        puts("published");
        fflush(stdout);
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
        fprintf(stderr, "many_records: the group failed\n");
        avahi_simple_poll_quit(poll_);
    }
}

static int add(AvahiEntryGroup *group, const char *name, const char *host, const char *address)
{
    AvahiAddress a;
    const AvahiPublishFlags flags = AVAHI_PUBLISH_NO_REVERSE;
    if (!avahi_address_parse(address, AVAHI_PROTO_INET, &a))
        return -1;
    if (avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, flags, host, &a) < 0)
        return -1;
    return avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, 0, name,
                                         "_quorvel._udp", NULL, host, 34567, "txtvers=1", NULL);
}

static void client_changed(AvahiClient *client, AvahiClientState state, void *unused)
{
    (void)unused;
    if (state != AVAHI_CLIENT_S_RUNNING)
        return;
    AvahiEntryGroup *group = avahi_entry_group_new(client, group_changed, NULL);
    char name[64], host[64], address[32];
    for (int i = 0; group && i < count; ++i) {
        snprintf(name, sizeof name, "flood %d", i);
        snprintf(host, sizeof host, "r%d.local", i);
        snprintf(address, sizeof address, "10.200.%d.%d", i / 250, 1 + i % 250);
        if (add(group, name, host, address) < 0) {
            fprintf(stderr, "many_records: %s: %s\n", name, avahi_strerror(avahi_client_errno(client)));
            avahi_simple_poll_quit(poll_);
            return;
        }
    }
    if (!group || add(group, "zero", "zero.local", "0.0.0.0") < 0 || avahi_entry_group_commit(group) < 0) {
        fprintf(stderr, "many_records: %s\n", avahi_strerror(avahi_client_errno(client)));
        avahi_simple_poll_quit(poll_);
    }
}

int main(int argc, char **argv)
{
    if (argc != 2 || (count = atoi(argv[1])) <= 0) {
        fprintf(stderr, "usage: many_records COUNT\n");
        return 2;
    }
    int error = 0;
    poll_ = avahi_simple_poll_new();
    AvahiClient *client = avahi_client_new(avahi_simple_poll_get(poll_), 0, client_changed, NULL, &error);
    if (!client) {
        fprintf(stderr, "many_records: %s\n", avahi_strerror(error));
        return 1;
    }
    avahi_simple_poll_loop(poll_);
    return 1;
}
