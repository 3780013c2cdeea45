#include "channel/ChannelNameClaim.h"

struct ChannelNameClaim::Native {};

ChannelNameClaim::ChannelNameClaim(const QString&) : held_(true) {}

ChannelNameClaim::~ChannelNameClaim() = default;
