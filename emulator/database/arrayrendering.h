#pragma once

#include <QByteArray>
#include <QJsonValue>

// The production service hands out an object whose keys are all array indices ("0", "1", ...
// without leading zeros) as a JSON array when more than half of the indices up to the largest
// are in use, with null in the gaps; its clients turn such arrays back into objects. This
// renders the emulator's replies and stream events the same way, when asked to.
class ArrayRendering final {
public:
    static QJsonValue value(const QJsonValue &value);
    // JSON text of a value, rendered.
    static QByteArray json(const QByteArray &json);
    // One event-stream frame ("event: put\ndata: {...}\n\n"): the data of a put or of each
    // member of a patch, rendered. Other frames pass unchanged.
    static QByteArray frame(const QByteArray &frame);
};
