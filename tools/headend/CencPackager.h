#pragma once
// Common encryption ("cenc", AES-128 in counter mode) of the head-end's clear
// fragmented MP4 segments, done when they are served. ffmpeg of this Debian
// release writes the per-sample encryption data of fragmented files into the
// initialisation segment instead of each fragment, which browsers refuse.

#include <QByteArray>

// The initialisation segment with its sample entry marked as protected
// (avc1 -> encv, mp4a -> enca, with the scheme and the default key id).
// Empty when the segment cannot be read.
QByteArray CencProtectInit(const QByteArray &AInit, const QByteArray &AKid);

// A media segment (styp, sidx, moof, mdat) with every sample encrypted and
// the sample auxiliary information (senc, saiz, saio) added to its fragment.
// Video samples keep each NAL unit's length and header byte clear, and
// non-picture NAL units whole. AIvBase makes the per-sample IVs unique.
// Empty when the segment cannot be read.
QByteArray CencProtectSegment(const QByteArray &ASegment, const QByteArray &AKey, bool AVideo, quint64 AIvBase);
