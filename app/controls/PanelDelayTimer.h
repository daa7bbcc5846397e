// The one-shot timer that defers a settings panel's page switch (1 ms, so that the move starts
// after the event that switched the page) or its recording of a new window size (50 ms after
// the last resize). It calls its panel only while it holds one.
#pragma once

#include <QPointer>
#include <QTimer>

namespace controls {

class SettingsPanel;

class PanelDelayTimer : public QTimer {
    Q_OBJECT

public:
    PanelDelayTimer(SettingsPanel *panel, bool sizeChange);

    bool IsSizeChange() const { return mySizeChange; }
    // Forgets the panel and stops; the timer then never calls it.
    void Release();

private:
    void Event_Action();

    QPointer<SettingsPanel> myPanel;
    bool mySizeChange;
};

}  // namespace controls
