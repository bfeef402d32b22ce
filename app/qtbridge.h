#pragma once
// Small conversions between the plain C++ layers and Qt, in one place.

#include "fs/urilist.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <string_view>

namespace tavrelo {

// A count or coordinate for a Qt int: negative gives 0, beyond INT_MAX gives INT_MAX.
inline int ClampToInt(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, 0, INT_MAX));
}

// Path bytes for display only: bytes that are not UTF-8 show as U+FFFD.
inline QString DisplayText(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The MIME type of file lists.
inline QString UriListType()
{
    return QString::fromLatin1(kUriListMime.data(), static_cast<qsizetype>(kUriListMime.size()));
}

// The board's own drag type; its data is the token of the drag that carries it.
inline QString BoardDragType()
{
    return QStringLiteral("application/x-tavrelo-board");
}

} // namespace tavrelo
