// Replacing a file's content safely: the new content goes to a temporary file
// in the target's folder and replaces the target by rename only once it is
// complete and on disk; where the file must be rewritten in place, a copy of
// the old content is kept beside it meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "platform/content_source.h"

namespace loomfold {

// Content that is already in memory; bytes must outlive the source.
class BufferSource final : public ContentSource {
 public:
  explicit BufferSource(std::string_view bytes) noexcept : bytes_(bytes) {}
  bool WriteTo(ContentSink& sink) const override;

 private:
  std::string_view bytes_;
};

// The file a save to path writes: path with the symbolic links of its last
// component followed (it may not exist yet). Throws FileCreateError as
// ReplaceFile would.
[[nodiscard]] std::string SaveTargetOf(const std::string& path);

// Writes content to path, replacing any old file only once the new content is
// safely on disk. Throws FileCreateError when the file cannot be created (an
// existing file without any write permission bit is refused, for root too),
// WriteError ("Stream write error", with the errno) when the bytes cannot all
// be written; in both cases an existing file keeps its old content. Errors of
// the source or of progress (std::bad_alloc, Cancelled among them) pass
// through, with the old file as it was and nothing temporary left.
//
// The new content goes to a temporary file in the target's folder, without a
// name where the file system allows (O_TMPFILE), that replaces the target by
// rename. Every step works relative to the folder, opened once, so that a
// folder renamed meanwhile changes nothing. The old file's permission bits,
// and its owner and group where the process may set them, carry over; a
// symbolic link is written through and stays a link.
//
// A file with more than one hard link, and a file that cannot be replaced (a
// mount point, another user's file in a sticky folder), are rewritten in
// place instead: a copy of the old content is kept beside the file and synced
// before the file changes, the old content goes back from it after any
// failure, and it is removed once the new content is on disk. The copy gets
// its name (NAME.TAG.old) only once it is complete and synced. A crash at any
// moment leaves the old or the new content complete, and no partial copy.
// The content is counted in a first pass and written in a second; content
// that is not Repeatable goes whole to a temporary file without a name first,
// and the file is rewritten from that. Where what was written has another
// size than what was counted, the old content goes back and the save fails
// (WriteError, EIO). Where no copy can be
// kept (the folder takes no new file, has no room, or allows no such name),
// the save is refused and the file stays as it was. A device or a FIFO is
// written as it is.
//
// SIGXFSZ and SIGPIPE never end the process during the save (EFBIG, EPIPE are
// write errors); SIGTERM, SIGHUP and SIGINT stop it at its next step, and end
// the process once the old file is whole again and nothing is left (see
// process_signals.h).
//
// progress, where given, hears the source's reports (ContentSink::Progress)
// as they come; a rewrite in place reports its counting pass as the first
// half of the range and its writing pass as the second. Where the rename is
// refused after a complete temporary file, the range grows by the copy of it
// into the file.
void ReplaceFile(const std::string& path, const ContentSource& content,
                 const ProgressCallback& progress = {});

}  // namespace loomfold
