#pragma once

#include <QString>

// The program's private work folder: the settings files and the work files live there, and
// Delete clears it by name filters, so it must never be a folder that holds the user's files.
class WorkFolder
{
public:
    static constexpr const char* overrideVariable = "QUORVEXWORKSHOP_WORKDIR";

    // The folder to use: the override variable when set, else the per-user data folder.
    static QString location();

    // Creates the folder when needed and makes it the working directory. On failure returns
    // false and fills errorText with a sentence naming the folder and the reason.
    static bool enter(const QString& path, QString* errorText);
};
