// The Preferences page's controls: each writes its setting as soon as the user changes it.
#include "MainWin.h"

#include "model/TrovemarkAgent.h"
#include "shell/Preferences.h"
#include "shell/Sounds.h"

#include <QCheckBox>
#include <QComboBox>

namespace mainwindow {

namespace Preferences = shell::Preferences;

void MainWin::UpdatesBox_Action(QCheckBox *box) { Preferences::SetUpdateAutomatically(box->isChecked()); }

// A running agent shows or hides its status item at once.
void MainWin::StatusIconBox_Action(QCheckBox *box) { model::TrovemarkAgent::SetDisplayStatusMenu(box->isChecked()); }

void MainWin::RevealBox_Action(QCheckBox *box) { Preferences::SetRevealItems(box->isChecked()); }

// The sound chosen stays stored while no sound plays.
void MainWin::SoundBox_Action(QCheckBox *box) {
    Preferences::SetPlaySound(box->isChecked());
    SoundMenu()->setEnabled(box->isChecked());
}

void MainWin::SoundMenu_Change(QComboBox *menu) {
    if (!SoundBox()->isChecked()) return;
    const struct {
        int index;
        const char *name;
        shell::SoundPtr (*sound)();
    } choices[] = {
        {0, "trashed", shell::ItemTrashedSound},
        {2, "moved", shell::ItemMovedSound},
        {3, "recovered", shell::ItemRecoveredSound},
    };
    for (const auto &choice : choices) {
        if (choice.index != menu->currentIndex()) continue;
        Preferences::SetRecoverSound(choice.name);
        if (const shell::SoundPtr sound = choice.sound()) sound->Play();
    }
}

}  // namespace mainwindow
