#pragma once

#include <QByteArray>
#include <QPainterPath>

// Reads the "d" attribute of an SVG path into a QPainterPath, every command of it: straight
// and curved segments, quadratic ones and arcs as cubics. Qt's own reader stops a path after
// 32767 elements, which cut long traced outlines short without a word.
namespace SvgPathData {

// Returns false when the data has an error; path then holds everything before it, as the
// SVG rules for rendering erroneous path data ask.
bool parse(const QByteArray& data, QPainterPath* path);

} // namespace SvgPathData
