#pragma once

#include <QString>
#include <QUrl>

// A file name that is safe to offer in the save dialog, made from the name a site suggests:
// - characters that hide or reorder what the user reads (bidi controls and other format
//   characters) and control characters become "_";
// - "/" and "\" become "_", so that a name holding one keeps all of it, and parts of dots
//   alone ("..") are dropped;
// - leading dots and spaces, trailing dots and spaces go (no hidden files);
// - a name that ends up empty comes from the URL's last path part, else "download";
// - a name without an extension gets the one of the response's MIME type;
// - at most 255 bytes in UTF-8, shortened before the extension, never inside a character;
// - a name the engine read byte for byte as Latin-1 that is valid GB18030 but not valid
//   UTF-8 is read as GB18030, the charset Chinese sites send raw names in.
QString SafeFileName(const QString& suggested, const QUrl& url = {}, const QString& mimeType = {});
