#pragma once

#include "net/Subnet.h"

#include <vector>

// What a person chose for a copy that answers (the window, headless, the service).
struct CopySettings {
    bool announce = true;           // over the LAN's DNS-SD, through the system's responder
    std::vector<Subnet> answerFrom; // routed subnets whose askers are answered as well
};
