// The line splitting of a load: decoded UTF-8 text to lines joined by CR LF,
// 64 bytes at a time where the processor allows (cpu::LevelInForce()).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace loomfold {

// Writes the lines of decoded (UTF-8) to out, each followed by CR LF, and
// returns their number. A line ends at CR, LF or CR LF; nothing from the
// first NUL on is taken. CR, LF and NUL never occur inside a multi-byte
// UTF-8 sequence, so splitting bytes splits characters. out has room for
// the line break that FileText::TakeTextWithLineBreak adds.
std::size_t JoinLines(std::string_view decoded, std::string& out);

// As above; stopped_at_nul tells whether a NUL ended the text, so that a
// caller joining a text in pieces knows to take nothing after this one.
std::size_t JoinLines(std::string_view decoded, std::string& out, bool& stopped_at_nul);

}  // namespace loomfold
