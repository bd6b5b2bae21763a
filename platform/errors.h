// Error types raised by Loomfold's file and conversion services.
//
// Messages are UTF-8. A path that is not valid UTF-8 appears in a message
// decoded with U+FFFD for each ill-formed sequence (see DisplayPath).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace loomfold {

// Base of every error of our own; what() is the user-visible message.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value does not fit its range (a file of 2 GiB or more).
class RangeError : public Exception {
 public:
  RangeError();  // "Range check error"
};

// A failure of a file or stream; error_code() is the errno behind it, or 0
// where no system call failed (a file that ended before its size).
class StreamError : public Exception {
 public:
  int error_code() const noexcept { return errnum_; }

 protected:
  StreamError(const std::string& message, int errnum) : Exception(message), errnum_(errnum) {}

 private:
  int errnum_;
};

// A file that cannot be opened or created.
class FileError : public StreamError {
 protected:
  using StreamError::StreamError;
};

// A file that cannot be opened for reading: "Cannot open file "%s". %s".
class FileOpenError : public FileError {
 public:
  FileOpenError(std::string_view path, int errnum);
};

// A folder that cannot be read: "Cannot open folder "%s". %s".
class FolderOpenError : public FileError {
 public:
  // path: the folder's own, any bytes; the message shows it as DisplayPath does.
  FolderOpenError(std::string_view path, int errnum);
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

// A file that cannot be created for writing: "Cannot create file "%s". %s".
class FileCreateError : public FileError {
 public:
  FileCreateError(std::string_view path, int errnum);
};

// A read that failed or delivered fewer bytes than the file holds: "Stream
// read error". errnum: why the read failed, 0 for a file that ended early.
class ReadError : public StreamError {
 public:
  explicit ReadError(int errnum);
};

// A write that failed or could not be completed: "Stream write error".
// errnum: why (ENOSPC, EFBIG, EIO, EPIPE ...).
class WriteError : public StreamError {
 public:
  explicit WriteError(int errnum);
};

// The user stopped a long operation (a merge or a save) before it ended. It
// is no failure: nothing is shown for it, and what the operation would
// have replaced is left as it was.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The system's text for errnum (strerror), with trailing spaces, control
// characters and full stops removed, so that it can end a sentence of ours.
std::string SystemErrorText(int errnum);

// A native file name or path (any bytes) made displayable: valid UTF-8 passes
// unchanged, each ill-formed sequence becomes U+FFFD.
std::string DisplayPath(std::string_view native);

}  // namespace loomfold
