// One library background task tied to one object of the main application: the library's
// completion callback becomes the object's Completed signal, on the main thread, at most once
// and only while the object lives. Subclasses (the main window's recovery and uninstall tasks)
// are made with New, which registers them; letting the last reference go ends the library task
// (waiting for its work), after which its Completed never comes.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <QObject>

#include <memory>

namespace model {

class BackgroundTask : public QObject {
    Q_OBJECT

protected:
    // Only New can make one: a task object always stands in the registry.
    class Key {
        friend class BackgroundTask;
        Key() = default;
    };

public:
    // A task object of class T (a subclass taking (Key, handle, args...)) for a handle that
    // the library answered, registered under it; nil for a null handle.
    template <class T, class... Args> static std::shared_ptr<T> New(void *handle, Args &&...args) {
        if (!handle) return nullptr;
        auto task = std::make_shared<T>(Key(), handle, std::forward<Args>(args)...);
        Add(handle, task);
        return task;
    }

    BackgroundTask(Key, void *handle) : myReference(handle) {}
    ~BackgroundTask() override;

    // The library's completion callback: hands the outcome to the object registered under the
    // handle; a completion for no object, or a dead one, is dropped.
    static void Callback(void *task, Boolean ok);

signals:
    void Completed(bool ok);

protected:
    void *myReference;  // the library task handle; null after destruction

private:
    static void Add(void *handle, const std::shared_ptr<BackgroundTask> &task);
    static void Remove(void *handle);
    void HandleCallback(bool ok);
};

}  // namespace model
