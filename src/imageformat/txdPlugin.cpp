// The Qt image-format plugin that lends TTxdHandler to every Qt program:
// installed into Qt's imageformats plugin folder, it makes QImageReader
// open texture dictionaries, by the suffix "txd" or by their first bytes.

#include "imageformat/unitTxdHandler.h"

#include <QImageIOPlugin>

namespace pelmora {

class TTxdPlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "txd.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        if (format == "txd") return CanRead;
        if (!format.isEmpty() || !device || !device->isReadable()) return {};
        return BeginsLikeDictionary(device) ? CanRead : Capabilities();
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new TTxdHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("txd") : format);
        return handler;
    }
};

} // namespace pelmora

#include "txdPlugin.moc"
