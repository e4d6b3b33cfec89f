// kavrel-assets: draws the program's data files at build time.
//   kavrel-assets icon   OUT.ico
//   kavrel-assets icon-png SIZE OUT.png
//   kavrel-assets logo   OUT.png
//   kavrel-assets manual SOURCE.md OUT.pdf
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include "brand.h"
#include "icon.h"
#include "logo.h"
#include "manual_pdf.h"
#include "manual_source.h"

namespace {

using namespace kavrel::assets;

// Exit status 2 marks a bad command line; failed() gives 1 for work that could not be done, so a
// build script can tell them apart.
int usage() {
  QTextStream(stderr) << "usage: kavrel-assets icon OUT.ico | icon-png SIZE OUT.png | logo OUT.png | manual SOURCE.md OUT.pdf\n";
  return 2;
}

int failed(const QString& what) {
  QTextStream(stderr) << "kavrel-assets: " << what << '\n';
  return 1;
}

int makeManual(const QString& sourcePath, const QString& outPath) {
  QFile file(sourcePath);
  if (!file.open(QIODevice::ReadOnly)) return failed(QStringLiteral("cannot read %1").arg(sourcePath));
  QString error;
  const auto source = parseManualSource(QString::fromUtf8(file.readAll()), &error);
  // The parser's messages give only the reason, so the source path is put in front here.
  if (!source) return failed(QStringLiteral("%1: %2").arg(sourcePath, error));
  ManualPdfInfo info;
  if (!writeManualPdf(*source, outPath, &info, &error)) return failed(error);
  QTextStream(stdout) << outPath << ": " << info.pageCount << " pages, " << info.toc.size()
                      << " contents entries\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing needs no screen; the build runs it headless.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks the platform plugin while this object is constructed, so the variable must be set
  // before it; a non-empty value already in the environment is kept.
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return usage();

  // This comes before the command is looked at, so a missing font stops every command, and even a
  // misspelt one ends with status 1 instead of the usage text.
  if (const QString missing = missingFonts(); !missing.isEmpty())
    return failed(QStringLiteral("fonts not installed: %1 (package fonts-dejavu-core)").arg(missing));

  QString error;
  const QString& command = args.first();
  if (command == QLatin1String("icon") && args.size() == 2) {
    return writeIconFile(args[1], &error) ? 0 : failed(error);
  }
  if (command == QLatin1String("icon-png") && args.size() == 3) {
    bool isNumber = false;
    const int size = args[1].toInt(&isNumber);
    // Both limits are included: 16 and 1024 are drawn, while 15, 1025 and 'abc' print the usage
    // text and return 2.
    if (!isNumber || size < 16 || size > 1024) return usage();
    return writeIconPng(size, args[2], &error) ? 0 : failed(error);
  }
  if (command == QLatin1String("logo") && args.size() == 2) {
    return writeLogoFile(args[1], &error) ? 0 : failed(error);
  }
  if (command == QLatin1String("manual") && args.size() == 3) {
    return makeManual(args[1], args[2]);
  }
  return usage();
}
