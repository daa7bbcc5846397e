// A Resources folder of flat test pictures for the shell's picture accessors: each file holds
// PNG data under the name the shell looks for (the shell tells the format by content).
#pragma once

#include "ControlProbe.h"

#include "TestSupport.h"

#include "shell/Pictures.h"

#include <QString>

namespace controlstest {

class TestResources {
public:
    TestResources() { shell::testing::UseResourcesFolder(Folder()); }
    ~TestResources() { shell::testing::UseResourcesFolder(QString()); }

    QString Folder() const { return QString::fromStdString(myDir.Path()); }
    void Write(const QString &file, const QImage &image) const { image.save(Folder() + "/" + file, "PNG"); }
    void Write(const QString &file, QSize size, QColor colour) const { Write(file, Flat(size, colour)); }

private:
    testsupport::TempDir myDir{"trovemark-resources"};
};

}  // namespace controlstest
