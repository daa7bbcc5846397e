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

// `count` entries in <home>/.TrovemarkItems/Deleted. One record is written by the agent's
// TrovemarkData; the others are its copies, each naming its own file ("document<i>.txt").
inline bool MakeDeletedEntries(const std::string &home, int count) {
    const std::string deleted = home + "/.TrovemarkItems/Deleted";
    Spawn({"mkdir", "-p", deleted});
    TrovemarkData record;
    record.SetName("document.txt");
    record.SetSize(9);
    record.SetNodeID(12345);
    record.SetDateDeleted(CFAbsoluteTimeGetCurrent());
    if (!record.Save(home + "/record.plist")) return false;
    std::ostringstream read;
    read << std::ifstream(home + "/record.plist").rdbuf();
    const std::string text = read.str();
    const size_t name = text.find("document.txt");
    if (name == std::string::npos) return false;
    for (int i = 0; i < count; ++i) {
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const std::string entry = deleted + "/" + uuid;
        const std::string file = "document" + std::to_string(i) + ".txt";
        if (mkdir(entry.c_str(), 0700) != 0) return false;
        WriteBytes(entry + "/" + file, "contents\n");
        WriteBytes(entry + "/" + uuid + ".plist", std::string(text).replace(name, 12, file));
    }
    return true;
}

}  // namespace bench
