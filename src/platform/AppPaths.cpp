/*
 * Builds the program's folder set from the environment. Each XDG base variable is used only when
 * it holds an absolute path; otherwise the home-relative default is used, and a fixed subfolder
 * name is appended. No folder is created here.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Registry.h"

namespace kst {

namespace {

// An XDG base directory variable counts only when it holds an absolute path.
QString XdgFolder(const char* variable, const QString& fallbackBelowHome) {
  const QString value = qEnvironmentVariable(variable);
  // A relative value is ignored: XDG_CACHE_HOME=cache gives ~/.cache/kestrune, not a folder
  // relative to the working directory.
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

}  // namespace

AppPaths AppPaths::FromEnvironment(const QString& programFolder) {
  AppPaths paths;
  paths.programFolder = QDir::cleanPath(programFolder);
  paths.dataFolder = XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) +
                     QStringLiteral("/Z-ORMIT M350RGB");
  paths.registryFile = Registry::DefaultFilePath();
  paths.cacheFolder =
      XdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/kestrune");
  return paths;
}

QString ResolveProgramFolder(const QString& executableFolder) {
  const QString installed =
      QDir::cleanPath(executableFolder + QStringLiteral("/../share/kestrune"));
  // Example: an executable in /usr/bin gives /usr/share/kestrune when that folder exists;
  // otherwise the executable's own folder is used, as in the build tree.
  if (QFileInfo(installed).isDir()) return installed;
  return QDir::cleanPath(executableFolder);
}

}  // namespace kst
