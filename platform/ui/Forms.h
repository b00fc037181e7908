#pragma once
// Forms on Qt Widgets with the class library's geometry: Left/Top/Width/Height are the outer window
// (frame included), ClientWidth/ClientHeight the area below the menu bar. Closing a window (its close
// button or Close()) goes through DoClose; closing the main form ends the application's loop.

#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/core/Object.h"

class TMainMenu;
class TForm;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// The top-level widget of a form; forwards the close request to the form.
class TFormWindow : public QWidget {
 public:
  explicit TFormWindow(TForm* form);

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  TForm* form_;
};

class TForm : public TObject {
 public:
  explicit TForm(std::string name);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string Name;
  QWidget* Widget() const { return window_; }
  QWidget* Client() const { return client_; }

  std::string Caption() const;
  void SetCaption(const std::string& c);
  Integer Left() const;
  Integer Top() const;
  Integer Width() const;
  Integer Height() const;
  void SetBounds(Integer left, Integer top, Integer width, Integer height);
  Integer ClientWidth() const;
  Integer ClientHeight() const;
  void SetClientSize(Integer width, Integer height);

  bool Visible() const;
  void Show();
  void Hide();
  void Close();
  void BringToFront();

  TMainMenu* Menu() const { return menu_; }
  // Shows the menu's bar at the top of the window; nullptr removes it. The menu's real shortcuts work
  // only while it is the form's menu.
  void SetMenu(TMainMenu* menu);

  // The number other programs know this window by.
  virtual Integer Handle() const;

 protected:
  virtual bool CloseQuery() { return true; }
  virtual void DoClose(TCloseAction& action) {}

 private:
  QPointer<TFormWindow> window_;
  QWidget* client_ = nullptr;
  TMainMenu* menu_ = nullptr;
};
