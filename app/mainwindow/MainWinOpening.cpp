// The window's opening: it comes back as the user left it (place, page, sort order of the
// deleted items, the preferences), gets its pages, lists the volumes, listens for volume
// events, shows the protection status and starts a first search. Each step runs on its own,
// so that one that fails (the library missing, a volume unreadable) keeps none of the others
// from taking effect.
#include "MainWin.h"

#include "AgentWatch.h"
#include "Listbox.h"
#include "MainPreferencesPage.h"
#include "MainProtectPage.h"
#include "MainRecoverPage.h"
#include "VolumeEvents.h"

#include "controls/AKCore.h"
#include "controls/ButtonCanvas.h"
#include "controls/SettingsPanel.h"
#include "model/TrovemarkAgent.h"
#include "shell/App.h"
#include "shell/Preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>

namespace mainwindow {

namespace Preferences = shell::Preferences;

namespace {

int SoundMenuIndex(const QString &sound) {
    if (sound == "moved") return 2;
    if (sound == "recovered") return 3;
    return 0;
}

}  // namespace

void MainWin::Event_Open() {
    using shell::App;
    // Window coordinates count from under the menu bar and toolbar, wherever those put them.
    layout()->activate();
    App::Guarded([this] {
        // Into the Recover page's search strip, at the search label's height.
        for (QWidget *control : {static_cast<QWidget *>(CountLabel()), static_cast<QWidget *>(RefreshButton())}) {
            controls::Rect rect = controls::AKCore::ContentRect(control);
            rect.Top = controls::AKCore::ContentRect(SearchLabel()).Top;
            control->setParent(SearchLabel()->parentWidget());
            controls::AKCore::SetContentRect(control, rect);
        }
    });
    App::Guarded([this] {
        const int32_t column = Preferences::ItemHeadingIndex();
        ItemBox()->SetHeadingIndex(column);
        ItemBox()->SetColumnSortDirection(column, Preferences::ItemSortDirection());
    });
    App::Guarded([this] {
        if (Preferences::MainWinLeft() == 0) return;
        QRect place = geometry();
        place.moveLeft(Preferences::MainWinLeft());
        place.moveTop(Preferences::MainWinTop());
        setGeometry(place);
    });
    App::Guarded([this] {
        // Filled without their handlers, which would only write back what was just read; the
        // sound box alone raises its own, which enables the menu when sounds play.
        const QSignalBlocker icon(StatusIconBox()), updates(UpdatesBox()), reveal(RevealBox()), menu(SoundMenu());
        StatusIconBox()->setChecked(model::TrovemarkAgent::DisplayStatusMenu());
        UpdatesBox()->setChecked(Preferences::UpdateAutomatically());
        RevealBox()->setChecked(Preferences::RevealItems());
        SoundMenu()->setCurrentIndex(SoundMenuIndex(Preferences::RecoverSound()));
    });
    App::Guarded([this] { SoundBox()->setChecked(Preferences::PlaySound()); });
    App::Guarded([this] {
        auto &pages = Panel()->Pages();
        pages.push_back(std::make_shared<MainProtectPage>());
        pages.push_back(std::make_shared<MainRecoverPage>());
        pages.push_back(std::make_shared<MainPreferencesPage>());
    });
    App::Guarded([this] { RefreshVolumeList(); });
    App::Guarded([this] {
        myVolumeEvents = std::make_shared<VolumeEvents>();
        connect(myVolumeEvents.get(), &VolumeEvents::VolumeMounted, this, [this] { HandleVolumeMounted(); });
        connect(myVolumeEvents.get(), &VolumeEvents::VolumeUnmounted, this, [this] { HandleVolumeUnmounted(); });
        myVolumeEvents->Listen();
    });
    App::Guarded([this] { RefreshAgentStatus(); });
    App::Guarded([this] {
        myAgentWatch = std::make_shared<AgentWatch>(StatusBox());
        connect(myAgentWatch.get(), &AgentWatch::CameOrWent, this, [this] { HandleAgentCameOrWent(); });
        connect(myAgentWatch.get(), &AgentWatch::Look, this, [this] { LookAtAgent(); });
    });
    App::Guarded([this] { SearchForDeletedItems(false); });
    App::Guarded([this] {
        Panel()->SetValue(Preferences::MainPageIndex());
        Panel()->Apply(false);
    });
    App::Guarded([this] { Panel()->SetAnimated(true); });
}

}  // namespace mainwindow
