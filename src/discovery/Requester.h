#pragma once

#include "net/Ipv4.h"

#include <string>
#include <string_view>
#include <variant>

// Where a request asks its answer to go: an address, or a host name still to resolve.
using Requester = std::variant<Ipv4, std::string>;

// The text before the payload's first ":" (all of it when there is none): "localhost"
// in any case is 127.0.0.1, a strict dotted quad is that address, anything else,
// empty text included, is a host name.
Requester ParseRequester(std::string_view payload);
