// Runs KFileMetaData's own extractors on each file named, as Dolphin's
// Information panel does, and prints what they found: the file's type by
// Qt's strict lookup, then each property and type, one a line.
//   kfilemetadata_check FILE...

#include <KFileMetaData/ExtractorCollection>
#include <KFileMetaData/PropertyInfo>
#include <KFileMetaData/SimpleExtractionResult>
#include <KFileMetaData/TypeInfo>
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTextStream out(stdout);
  out.setCodec("UTF-8");
  KFileMetaData::ExtractorCollection collection;
  QMimeDatabase types;
  for (int i = 1; i < argc; ++i) {
    const QString path = QString::fromLocal8Bit(argv[i]);
    const QString type = types.mimeTypeForFile(path).name();
    out << "file " << path << " " << type << "\n";
    for (KFileMetaData::Extractor* extractor : collection.fetchExtractors(type)) {
      KFileMetaData::SimpleExtractionResult result(path, type, KFileMetaData::ExtractionResult::ExtractMetaData);
      extractor->extract(&result);
      const auto properties = result.properties(KFileMetaData::PropertiesMapType::MultiMap);
      for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        out << KFileMetaData::PropertyInfo(it.key()).name() << "=" << it.value().toString().replace('\n', "\\n")
            << "\n";
      }
      for (const KFileMetaData::Type::Type kind : result.types()) out << "type=" << KFileMetaData::TypeInfo(kind).name() << "\n";
    }
  }
  out.flush();
  return 0;
}
