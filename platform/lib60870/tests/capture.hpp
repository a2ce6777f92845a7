// Recorded IEC 60870-5 exchanges (.hex / .points.txt) and the one-line
// rendering of decoded objects used by the .points.txt files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iec60870_common.h"

namespace capture {

struct Record {
    bool fromMaster; // M>O
    std::vector<uint8_t> bytes;
};

// Frames grouped by TCP connection (104) or by run (101: one group per file,
// or per "run" comment when the file has several).
std::vector<std::vector<Record>> load_hex(const std::string& name);

// The "type=" lines of each connection/run section.
std::vector<std::vector<std::string>> load_points(const std::string& name);

// Path of a file in the captures folder.
std::string path(const std::string& name);

// "type=... cot=... ca=... ioa=... value=... q=... time=..." for one element.
std::string format_point(CS101_ASDU asdu, InformationObject io);

// Appends the lines of every decodable element of the ASDU (monitoring types only).
void format_asdu(CS101_ASDU asdu, std::vector<std::string>& out);

std::vector<uint8_t> from_hex(const std::string& hex);

} // namespace capture
