#pragma once
// Release-note records: where they are found and which defaults keys remember what was shown.
#include <QString>

class SystemMessageManager
{
public:
    struct Configuration
    {
        QString recordType;
        QString versionField;
        QString forVersionsField;
        QString publishDateField;
        QString lastVersionDefaultsKey;
        QString lastPublishedDateDefaultsKey;
        QString lastRecordNameDefaultsKey;
    };

    // The application's configuration: "ReleaseNote" records in the public database.
    static Configuration releaseNoteConfiguration();
    static void setConfiguration(const Configuration &configuration);
    static const Configuration &configuration();
};
