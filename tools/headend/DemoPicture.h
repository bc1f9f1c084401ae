#pragma once
// Pictures of the sandbox: channel logos and programme stills, drawn from a
// number so that the same address always gives the same picture, and written
// as PNG without any imaging library (the head-end links Qt Core only).

#include <QByteArray>
#include <cstdint>
#include <vector>

// A PNG of AWidth x AHeight from 8-bit RGB rows (3 bytes per pixel, row after
// row, no padding).
QByteArray EncodePng(int AWidth, int AHeight, const std::vector<uint8_t> &ARgb);

// A channel logo: a rounded colour plate with stripes, colours from AId.
QByteArray DemoLogoPng(int64_t AId);
// A programme still: a diagonal gradient with a pattern, from AChannel and ASerial.
QByteArray DemoPicturePng(int64_t AChannel, int64_t ASerial);
