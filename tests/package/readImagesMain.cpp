// pelmora-read-images FILE: a plain Qt program that reads every image of
// FILE through QImageReader, as any program with Qt's image plugins does,
// and prints one line per image: its number and WIDTHxHEIGHT. The package
// check runs it with QT_PLUGIN_PATH pointed at the unpacked package, to
// show that the installed plugin opens texture dictionaries. Exit status 1
// when FILE holds no image or one cannot be read.

#include <QCoreApplication>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-read-images FILE\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const int count = reader.imageCount();
    std::printf("%s: format '%s', %d images\n", argv[1], reader.format().constData(), count);
    int failed = count > 0 ? 0 : 1;
    for (int i = 0; i < count; ++i) {
        const QImage image = reader.jumpToImage(i) ? reader.read() : QImage();
        if (image.isNull()) {
            std::printf("%d\tunreadable: %s\n", i, qPrintable(reader.errorString()));
            ++failed;
        } else {
            std::printf("%d\t%dx%d\n", i, image.width(), image.height());
        }
    }
    return failed ? 1 : 0;
}
