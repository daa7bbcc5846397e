/*
 * Base of the animation tasks. It keeps the item, the start stamp that RunTime measures from, a
 * random identifier that Compare goes by, and a singly linked chain of follow-on tasks that
 * SetNextTask keeps free of loops.
 */
#include "AKTask.h"

#include "AKCore.h"

#include "Errors.h"

#include <QRandomGenerator>

namespace controls {

AKTask::AKTask() {
    // Seven random digits after a 1: an eight-digit identifier from 10,000,000 to 19,999,999.
    int32_t value = 1;
    for (int i = 0; i < 7; ++i) value = value * 10 + Rand(0, 9);
    mIdentifier = value;
}

bool AKTask::HasCompleted() {
    throw framework::NilObjectException("Subclasses of AKTask must override the HasCompleted method.");
}

void AKTask::SetItem(QWidget *item) {
    if (!item) throw framework::NilObjectException("AKTask must receive a non-nil item to animate.");
    pItem = item;
}

bool AKTask::ChainHolds(const AKTask *task) const {
    for (const AKTask *link = this; link; link = link->pNextTask.get())
        if (link == task) return true;
    return false;
}

void AKTask::SetNextTask(const AKTaskPtr &value) {
    // The second check ignores B.SetNextTask(A) when A's chain already leads to B.
    if (!value || ChainHolds(value.get()) || value->ChainHolds(this)) return;
    AKTask *last = this;
    while (last->pNextTask) last = last->pNextTask.get();
    last->pNextTask = value;
}

void AKTask::Perform(bool) {}

double AKTask::RunTime() const { return AKCore::Clock() - pStartTime; }

void AKTask::Start() {
    pStartTime = AKCore::Clock();
    Event_Started();
}

int32_t AKTask::Compare(const AKTask *other) const {
    if (!other) return 1;
    return other->UniqueID() == UniqueID() ? 0 : -1;
}

int32_t AKTask::Rand(int32_t min, int32_t max) {
    static QRandomGenerator generator = QRandomGenerator::securelySeeded();
    // bounded excludes its upper limit, so max + 1 makes max itself possible; one generator serves
    // all tasks.
    return generator.bounded(min, max + 1);
}

}  // namespace controls
