// Terminal and transfer: everything sent to the caller and the console,
// every question asked, and the download through the protocol driver.
//
// Principles of operation: every screen is composed in `outputLine` and sent
// by `emitOutput`, first to the console, then, unless in local mode, through
// the FOSSIL driver's transmit buffer in block offers, with a carrier check
// after every offer. Questions are polling loops over the local keyboard
// and the line that keep the idle timer and the carrier in view and yield
// the time slice, until the next moment they have something to do, while
// nothing arrives.
#pragma once

#include <string>

#include "dos_services.h"

namespace zorva {

inline const std::string cr = "\r";
inline const std::string esc = "\x1b";
inline const std::string crlf = "\r\n";
inline const std::string rubout = "\b \b";
inline constexpr unsigned char ctrlQ = 17;
inline constexpr unsigned char ctrlS = 19;
inline constexpr unsigned char ctrlX = 24;
// The longest line that `readInput` takes; further characters are ignored.
inline constexpr int inputLimit = 255;

}  // namespace zorva
