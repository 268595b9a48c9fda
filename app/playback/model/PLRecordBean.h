#pragma once
// A plain record of one recording as texts: its start, its end and its name.

#include <QString>

struct PLRecordBean {
    QString startTime;
    QString endTime;
    QString fileName;
};
