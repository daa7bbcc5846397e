// The application's one menu bar: File, Edit and Help, built once and never changed. It
// lives in the main window; its shortcuts work in every window of the application. What an
// item does is bound to it by name: a window's handler runs while that window is the active
// one, the application's handler otherwise.
#pragma once

#include <QMenuBar>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QAction;

namespace shell {

class MenuBar1 final : public QMenuBar {
public:
    // The single instance, made on the first request.
    static MenuBar1 &Shared();
    // The end of the run: the instance goes.
    static void Release();

    // The item or menu of that name; NilObjectException when there is none.
    QAction *Item(const QString &name) const;

    using Handler = std::function<bool()>;
    // Binds the item's handler for the window, or for the application when window is null.
    void Bind(const QString &name, QWidget *window, Handler handler);

private:
    MenuBar1();
    void Untitled0();  // File
    void Untitled1();  // Edit
    void Untitled2();  // Help
    void Build(const char *menuName, const char *caption, const struct MenuRow *rows, size_t count);
    void Choose(const QString &name);

    struct Binding {
        QPointer<QWidget> window;  // null for the application
        bool forApplication;
        Handler handler;
    };
    std::map<QString, std::vector<Binding>> myBindings;
};

}  // namespace shell
