/*
 * Maps composer result numbers to localized toast texts. Mail and text messages need separate
 * switches because their numbers differ: 2 is a sent mail but a failed text message.
 */
#include "foundation/MessageComposer.h"

#include "foundation/PLLocalization.h"

QString MessageComposer::mailResultText(int result)
{
    switch (result) {
    case MessageComposer::MailCancelled:
        return PLLocalizedString("取消发送！");
    case MessageComposer::MailSaved:
    case MessageComposer::MailHandedOver: // the mail program has the draft
        return PLLocalizedString("保存成功！");
    case MessageComposer::MailSent:
        return PLLocalizedString("发送成功！");
    case MessageComposer::MailFailed:
        return PLLocalizedString("发送失败！");
    default:
        return PLLocalizedString("邮件未发送！");
    }
}

QString MessageComposer::messageResultText(int result)
{
    switch (result) {
    case MessageComposer::MessageCancelled:
        return PLLocalizedString("取消发送！");
    case MessageComposer::MessageSent:
        return PLLocalizedString("发送成功！");
    case MessageComposer::MessageFailed:
        return PLLocalizedString("发送失败！");
    // MessageOther has no case of its own and lands here with unknown numbers.
    default:
        return PLLocalizedString("短信未发送！");
    }
}
