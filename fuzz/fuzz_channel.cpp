// The channel's grammar, both ways, on any bytes taken as lines: a request and every
// reply line parse without fault, and what parses writes back to the same thing.
#include "channel/ChannelProtocol.h"

#include <cstdint>
#include <cstdlib>

namespace {

const std::vector<InterfaceAddress> Interfaces = {
    {Ipv4::fromOctets(127, 0, 0, 1), Ipv4::fromOctets(255, 0, 0, 0), true},
    {Ipv4::fromOctets(192, 168, 1, 20), Ipv4::fromOctets(255, 255, 255, 0), false},
};

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

void OneLine(QByteArrayView line)
{
    if (const auto request = channel::ParseDiscoverRequest(line)) {
        Check(request->wait >= channel::ShortestWait && request->wait <= channel::LongestWait);
        Check(request->version >= 1 && request->version <= 999);
        const auto again = channel::ParseDiscoverRequest(channel::WithoutLineEnd(channel::DiscoverRequest(request->wait)));
        Check(again && again->wait == request->wait && again->version == channel::Version);
    }
    const channel::Reply reply = channel::ParseReplyLine(line, channel::LongestWait, Interfaces);
    switch (reply.kind) {
    case channel::Reply::Kind::Found:
        if (reply.copy) {
            const QByteArray written = channel::WithoutLineEnd(channel::FoundLine(*reply.copy));
            const channel::Reply back = channel::ParseReplyLine(written, channel::LongestWait, Interfaces);
            Check(back.kind == channel::Reply::Kind::Found && back.copy && back.copy->address == reply.copy->address &&
                  back.copy->named == reply.copy->named && back.copy->after == reply.copy->after);
        }
        break;
    case channel::Reply::Kind::Busy:
        Check(reply.retryIn.count() >= 1 && reply.retryIn.count() <= 1000);
        break;
    case channel::Reply::Kind::Error: {
        const QByteArray written = channel::ErrorLine(reply.text);
        Check(written.count('\n') == 1 && written.endsWith('\n'));
        break;
    }
    case channel::Reply::Kind::End:
    case channel::Reply::Kind::Unknown:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype from = 0;
    while (from <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        OneLine(bytes.sliced(from, end - from));
        from = end + 1;
    }
    return 0;
}
