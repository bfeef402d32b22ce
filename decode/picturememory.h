#pragma once
// Where large decoded pictures live. In the program they are ordinary heap images; in the
// decoder helper they can be made inside memfds of their own, so that the reply hands the
// memory over instead of copying megabytes into a new memfd (decode/handover.h).

#include <QImage>
#include <QSize>

#include <cstddef>

namespace tavrelo {

// Pictures from this size on are handed over in their own memory, and received as mappings
// of it rather than copies.
inline constexpr std::size_t kMappedBytes = std::size_t(1) << 20;

// From now on, NewPicture makes pictures of kMappedBytes and more inside memfds. For the
// helper, before its first decode.
void MakeLargePicturesInMemfds();

// A new picture of size and format: inside a memfd of its own where asked for above and
// large enough, else on the heap. Null when there is no memory.
QImage NewPicture(QSize size, QImage::Format format);

// The memfd that holds exactly picture, released by it: picture is null afterwards and
// the memfd is no longer mapped, ready to be sealed. -1 (picture untouched) when picture was
// not made by NewPicture inside a memfd or shares its data with another image.
int TakeMemfd(QImage &picture);

} // namespace tavrelo
