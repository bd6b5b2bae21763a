#include "platform/errors.h"

#include <cstring>

#include "platform/utf.h"

namespace loomfold {

namespace {

// The prefix must end with the opening quote; the closing one is added here. For a.txt and ENOENT:
// Cannot open file "a.txt". No such file or directory
std::string Format(const char* prefix, std::string_view path, int errnum) {
  std::string message = prefix;
  message += DisplayPath(path);
  message += "\". ";
  message += SystemErrorText(errnum);
  return message;
}

// Takes an unsigned char because a signed byte from 0x80 up would be negative, pass c < 0x20 and
// be cut off.
bool IsTrimmed(unsigned char c) { return c == ' ' || c == '.' || c < 0x20 || c == 0x7F; }

}  // namespace

RangeError::RangeError() : Exception("Range check error") {}

FileOpenError::FileOpenError(std::string_view path, int errnum)
    : FileError(Format("Cannot open file \"", path, errnum), errnum) {}

FolderOpenError::FolderOpenError(std::string_view path, int errnum)
    : FileError(Format("Cannot open folder \"", path, errnum), errnum), path_(path) {}

FileCreateError::FileCreateError(std::string_view path, int errnum)
    : FileError(Format("Cannot create file \"", path, errnum), errnum) {}

ReadError::ReadError(int errnum) : StreamError("Stream read error", errnum) {}

WriteError::WriteError(int errnum) : StreamError("Stream write error", errnum) {}

std::string SystemErrorText(int errnum) {
  char buffer[256];
  // GNU strerror_r: returns either buffer or a static string.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  // May point into the local buffer, so the result has to be a copy.
  std::string_view view(text);
  while (!view.empty() && IsTrimmed(static_cast<unsigned char>(view.back()))) {
    view.remove_suffix(1);
  }
  // The text follows the message locale, which need not be UTF-8.
  return DisplayPath(view);
}

std::string DisplayPath(std::string_view native) {
  std::string out;
  utf::AppendRepairedUtf8(native, out);
  return out;
}

}  // namespace loomfold
