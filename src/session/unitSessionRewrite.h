#pragma once
// The commands that rewrite a dictionary, for the window: add a texture
// from a picture, remove one, rename one, store one in another format, make
// a new dictionary from a folder of pictures, compact an archive. Each is
// the command line's core call (unitRewrite) run through TSession::Change,
// so that it keeps an undo journal and the open file is read again; the
// window only gathers the input and shows the result.

#include "replace/unitRewrite.h"
#include "session/unitSession.h"

#include <QString>

namespace pelmora {

struct TFormatRow;

// What a new texture is made from.
struct TNewTexture {
    QString Picture;        // any picture LoadPicture reads
    QString AlphaPicture;   // its brightness gives alpha; empty: the picture's own alpha
    QString Name;           // at most 31 bytes in ISO 8859-1
    QString AlphaName;      // may be empty
    const TFormatRow* Format = nullptr; // null: DXT1 for an opaque picture, DXT5 otherwise
    bool Mips = false;      // a whole chain of smaller levels
};

class TSessionRewrite {
public:
    explicit TSessionRewrite(TSession& session) : session_(session) {}

    // A new last texture in the dictionary the session lists.
    TResult Add(const TNewTexture& texture);
    // Removes texture `index`.
    TResult Remove(int index);
    // Texture `index` gets the name `name` and, when `alphaName` is not
    // null, that alpha name (empty clears it).
    TResult Rename(int index, const QString& name, const QString* alphaName);
    // Texture `index` decoded and stored again in `format` (one of
    // TargetFormats), with a whole chain of smaller levels when it had any or
    // `mips` asks for them.
    TResult ChangeFormat(int index, const TFormatRow& format, bool mips);
    // A new dictionary `path` (which must not exist) from the pictures of
    // `folder`, shaped like the dictionary the session lists: its library
    // version, device id and platform. The undo removes it again.
    TResult NewDictionary(const QString& folder, const QString& path, const TFormatRow* format, bool mips);
    // Rewrites the open archive without holes. `progress` is told each
    // step of the write (the total is not known: 0).
    TResult Compact(const TProgress& progress);

    // The rows of the formats a texture can be converted to
    // (ConversionFormats), for the window's choice.
    static std::vector<const TFormatRow*> TargetFormats();

private:
    // The open file's name, for status and undo texts.
    QString FileName() const;
    // Rewrites the listed dictionary through `edit` (RewriteDictionary)
    // with the undo journal `journal`, refused unless the file still holds
    // what the window read (another program may have moved the entry since).
    TRewriteResult RewriteListed(const std::function<void(TRewriteTarget&, TRewriteResult&)>& edit,
                                 const std::string& journal) const;
    // The checks before texture `index` is rewritten: it is listed.
    bool Listed(int index) const;

    TSession& session_;
};

} // namespace pelmora
