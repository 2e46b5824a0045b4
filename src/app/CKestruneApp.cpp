#include "app/CKestruneApp.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <memory>

#include "app/AppContext.h"
#include "app/AppIcons.h"
#include "app/AppStartup.h"
#include "app/KeyListing.h"
#include "foundation/Language.h"
#include "platform/AppPaths.h"
#include "platform/Registry.h"
#include "skin/AppStyle.h"
#include "skin/FontPreload.h"
#include "skin/SkinPictures.h"
#include "store/AssignmentStore.h"

#ifdef KST_HAVE_MAIN_WINDOW
#include "mainwindow/CKestruneDlg.h"
#endif
#ifdef KST_HAVE_EDITORS
#include "editors/MainWindowEditors.h"
#endif
#ifdef KST_HAVE_LIGHTING
#include "lighting/panel/MainWindowLighting.h"
#endif
#ifdef KST_HAVE_PROFILES
#include "mainwindow/profiles/MainWindowProfiles.h"
#endif
#ifdef KST_HAVE_PROFILE_MANAGER
#include "editors/profiles/MainWindowProfileManager.h"
#endif
#ifdef KST_HAVE_CTL
#include "app/WindowCtlHost.h"
#endif

namespace kst {

CKestruneApp::CKestruneApp(QStringList arguments) : arguments_(std::move(arguments)) {}

int CKestruneApp::InitInstance() {
  const QString executableFolder = QCoreApplication::applicationDirPath();
  const QString executableFileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  const AppPaths paths = AppPaths::FromEnvironment(ResolveProgramFolder(executableFolder));
#ifdef KST_HAVE_MAIN_WINDOW
  // The pictures the window's first paint waits for decode while the rest
  // starts: the background first, then the window's icon, which the window
  // takes as it is made, the tray's picture of a connected keyboard, and the
  // looks and pictures the window's set-up takes. (Not before the
  // application object: the toolkit's image plugins cannot be looked up
  // while it is being made.)
  std::unique_ptr<SkinPictures> firstPictures = CKestruneDlg::PrefetchFirstPictures(
      paths, {AppIconFileName(kTrayIconDisconnected), AppIconFileName(kTrayIconConnected)});
  // The toolkit's accessibility bridge connects to the session bus on its
  // first use, and without a bus address the D-Bus library forks a launcher
  // for one. No thread of ours may run across that fork: a fork while
  // another thread holds a lock that the child takes before it runs the
  // launcher (the allocator's, under a sanitizer) leaves the child hanging,
  // and the window's thread waiting for it.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) firstPictures->FinishDecodes();
  QAccessible::isActive();
  // The window's captions are its first text: the font list loads while the
  // window is built, not when the first caption is measured.
  const FontPreload fonts;
#endif

  // The settings key: the registry file is created by its first write; a
  // file that cannot be written leaves the language choice unstored.
  Registry registry(paths.registryFile);
  Language language(registry, paths.programFolder);
  const CommandLine commandLine = CommandLine::Parse(arguments_);

#ifdef KST_HAVE_MAIN_WINDOW
  // Before any window: menus, message boxes and file dialogs take the skin's
  // look from the start.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) ApplyAppStyle(*app);
  InstanceConfig instanceConfig;
  instanceConfig.runtimeFolder = UserRuntimeFolder();
  instanceConfig.executableFileName = executableFileName;
  instanceConfig.selfPid = QCoreApplication::applicationPid();
  SingleInstance instance(std::move(instanceConfig));
  // The store, with its lock, for the whole run.
  AssignmentStore store;

  AppContext context{paths,    executableFolder, executableFileName,
                     registry, language,         commandLine,
                     {},       instance,         store};
  instance.Server().SetStatusProvider([&context] { return context.state.trayIcon.load(); });
  context.firstPictures = firstPictures.get();

  {
    CKestruneDlg dialog(context);
    // What the window did not take (a picture for another screen ratio) is
    // not needed.
    context.firstPictures = nullptr;
    firstPictures.reset();
    // The window runs the gate in its construction; a window that did not is
    // guarded all the same before anything shows.
    if (!context.instanceGateDone && RunInstanceGate(context) == StartupGate::Exit) {
      EndProcessNow(0);
    }
#ifdef KST_HAVE_EDITORS
    MainWindowEditors editors(dialog, context);
#endif
#ifdef KST_HAVE_LIGHTING
    MainWindowLighting lighting(dialog, context);
#endif
#ifdef KST_HAVE_PROFILES
#ifdef KST_HAVE_LIGHTING
    MainWindowProfiles profiles(dialog, context, [&lighting] { return lighting.Model(); });
#else
    MainWindowProfiles profiles(dialog, context, [] { return nullptr; });
#endif
#ifdef KST_HAVE_PROFILE_MANAGER
    MainWindowProfileManager profileManager(dialog, context, profiles.Bar());
#endif
#endif
#if defined(KST_HAVE_CTL) && defined(KST_HAVE_LIGHTING)
    WindowCtlHost ctl(dialog, context, [&lighting] { return lighting.Model(); });
#elif defined(KST_HAVE_CTL)
    WindowCtlHost ctl(dialog, context, [] { return nullptr; });
#endif
    if (commandLine.Has(Switch::Screenshot)) {
      ScreenshotOnFirstShow(&dialog, commandLine.screenshotFile);
    }
    dialog.exec();
  }
  instance.Close();
  return 0;
#else
  // Until the main window exists the program prints what it would show: the
  // chosen language and the key table.
  (void)executableFileName;
  (void)commandLine;
  QTextStream out(stdout);
  WriteLanguageLine(out, language);
  WriteKeyListing(out, language);
  return 0;
#endif
}

}  // namespace kst
