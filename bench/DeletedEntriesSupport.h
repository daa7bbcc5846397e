// The home items folder as the agent leaves it after many deletions, for the benchmarks of
// the deleted-item search and of the Recover page: entry folders in "Deleted", each with its
// preserved file and its record.
#pragma once

#include "BenchSupport.h"

#include "TrovemarkData.h"

#include <QUuid>

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

inline void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The text of the record's value under the key, replaced: the text between the first ">" and
// "</" after the key's element.
inline void ReplaceValue(std::string &record, const std::string &key, const std::string &value) {
    const size_t at = record.find("<key>" + key + "</key>");
    if (at == std::string::npos) return;
    const size_t start = record.find('>', record.find('<', at + key.size() + 11)) + 1, end = record.find("</", start);
    record.replace(start, end - start, value);
}

// Entries `first` to `first + count - 1` in <home>/.TrovemarkItems/Deleted. One record is
// written by the agent's TrovemarkData; the others are its copies, each naming its own file
// ("document<i>.txt"), with sizes and dates spread: several items share each date, and
// neighbours in time are 5 seconds apart, as a list of many deletions has them.
inline bool MakeDeletedEntries(const std::string &home, int count, int first = 0) {
    const std::string deleted = home + "/.TrovemarkItems/Deleted";
    Spawn({"mkdir", "-p", deleted});
    TrovemarkData record;
    record.SetName("document.txt");
    record.SetSize(9);
    record.SetNodeID(12345);
    const double now = CFAbsoluteTimeGetCurrent();
    record.SetDateDeleted(now);
    if (!record.Save(home + "/record.plist")) return false;
    std::ostringstream read;
    read << std::ifstream(home + "/record.plist").rdbuf();
    const std::string text = read.str();
    for (int i = first; i < first + count; ++i) {
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const std::string entry = deleted + "/" + uuid;
        const std::string file = "document" + std::to_string(i) + ".txt";
        if (mkdir(entry.c_str(), 0700) != 0) return false;
        WriteBytes(entry + "/" + file, "contents\n");
        std::string copy = text;
        ReplaceValue(copy, "name", file);
        ReplaceValue(copy, "size", std::to_string((int64_t(i) * 104729) % 5000000));
        ReplaceValue(copy, "timestamp", std::to_string(int64_t(now) - (int64_t(i) * 7919 % 20000) * 5));
        WriteBytes(entry + "/" + uuid + ".plist", copy);
    }
    return true;
}

}  // namespace bench
