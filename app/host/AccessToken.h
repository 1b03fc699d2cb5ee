#pragma once

#include <QByteArray>
#include <QString>

// The secret every API call must carry: 128 bits from the system's random source, written as
// hex into a file of the work folder that only its owner may read, and read from there at every
// later start. A file that holds no usable token, or that others may read, is replaced.
class AccessToken
{
public:
    static constexpr int bytes = 16;
    static constexpr const char* fileName = "host-token";

    // The token stored in folder, made first when there is none. False with a sentence naming
    // the file when it can be neither read nor written.
    bool load(const QString& folder, QString* error);

    QByteArray text() const { return token; }
    // Compares in a time that does not depend on where a guess first differs.
    bool matches(const QByteArray& candidate) const;

private:
    bool create(const QString& path, QString* error);

    QByteArray token;
};
