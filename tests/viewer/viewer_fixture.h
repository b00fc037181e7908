#pragma once
// A viewer form in a private XDG environment, its error boxes recorded and its further viewers
// captured instead of started.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestSupport.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

struct ViewerFixture : ::testing::Test {
  zktest::PrivateEnvironment env;
  zktest::TempDir files;
  std::vector<TMessageBoxCall> boxes;
  std::vector<std::vector<std::string>> spawned;
  std::vector<DWORD> sleeps;
  std::unique_ptr<TForm1> form;
  TMessageBoxHook oldHook;

  void SetUp() override {
    // Alone unless a test says otherwise: another test program of the same name may run meanwhile.
    SetViewerCountSource([] { return 1; });
    oldHook = SetMessageBoxHook([this](const TMessageBoxCall& c) {
      boxes.push_back(c);
      return IDOK;
    });
  }
  void TearDown() override {
    if (form) Destroy();
    SetViewerCountSource(nullptr);
    SetMessageBoxHook(oldHook);
    SetFolders({});
  }
  TForm1& Create(std::vector<std::string> args) {
    form = std::make_unique<TForm1>(std::move(args));
    form->SpawnViewer = [this](const std::vector<std::string>& argv) {
      spawned.push_back(argv);
      return 4242;
    };
    form->SleepMs = [this](DWORD ms) { sleeps.push_back(ms); };
    Form1 = form.get();
    Application()->MainForm = form.get();
    form->FormCreate();
    return *form;
  }
  void Destroy() {
    form->FormDestroy();
    Application()->MainForm = nullptr;
    Form1 = nullptr;
    form.reset();
  }
  std::string Work() const { return env.configHome() + "/Zelkor/PX/"; }
};
