#pragma once
// Where large decoded pictures live. In the program they are ordinary heap images. In the
// decoder helper they are made in one memfd that it keeps for as long as it runs, so that a
// reply hands over that memory instead of copying megabytes into a new memfd, and no fresh
// shared pages are allocated for every picture (about 4 ms for 5 MB): the program copies the
// picture out with one read before it sends the next request (decode/handover.h).

#include <QImage>
#include <QSize>

#include <cstddef>

namespace tavrelo {

// Pictures from this size on are made in the kept memfd; smaller ones (board thumbnails) are
// packed into a memfd of their own, as a thumbnail with its cache picture is.
inline constexpr std::size_t kKeptBytes = std::size_t(1) << 20;

// From now on, NewPicture makes pictures of kKeptBytes and more in the kept memfd, one at a
// time. For the helper, before its first decode.
void MakeLargePicturesInMemfds();

// A new picture of size and format: in the kept memfd where asked for above, large enough and
// not lent to a picture still alive, else on the heap. Null when there is no memory.
QImage NewPicture(QSize size, QImage::Format format);

// The kept memfd when picture lies at its start, else -1. It stays this process's: never
// close it. Sealed against shrinking and growing, so that a reader's mapping cannot fault.
int PictureMemfd(const QImage &picture);

} // namespace tavrelo
