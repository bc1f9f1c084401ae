// Every reply of the account service passes the same check before anything
// else is read from it; it must classify any body without failing.

#include "FuzzSupport.h"
#include "services/Torvix.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray body = FuzzBytes(AData, ASize);
    if (TTorvix::IsSuccess(body) == TReplyCheck::Success) {
        // What the login then reads must be there to read.
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        FuzzCheck(doc.isObject() && doc.object().contains(QLatin1String("success")),
                  "a body without \"success\" passed the check");
    }
    return 0;
}
