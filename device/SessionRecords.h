// The device session's fields as records and verdicts, for the models over their request
// operations.
#pragma once

#include "Records.h"
#include "U_Podesavanje.h"

namespace device {

// How the last request ended on the line: answered, no answer, or not sent at all.
inline Verdict ExchangeVerdict(const TF_Podesavanje& link) {
    switch (link.LastOutcome) {
        case TF_Podesavanje::Outcome::Answered: return Verdict::Accepted;
        case TF_Podesavanje::Outcome::Failed: return Verdict::Unanswered;
        case TF_Podesavanje::Outcome::NotSent: break;
    }
    return Verdict::Refused;
}

// How the last request ended, with the request operation's own verdict flag.
inline Verdict VerdictOf(const TF_Podesavanje& link, bool accepted) {
    if (accepted) return Verdict::Accepted;
    return link.LastOutcome == TF_Podesavanje::Outcome::Failed ? Verdict::Unanswered : Verdict::Refused;
}

// The article record into the session, as the write request takes it.
inline void PutArticle(TF_Podesavanje& link, const Article& a) {
    link.ArtSifra = a.code;
    link.ArtNaziv = a.name;
    link.ArtBarKod = a.barcode;
    link.ArtOdjeljenje = a.group;
    link.ArtStopa = a.rate;
    link.ArtCijena = a.price;
}

// What the last article read found: the session's article when its slot held one.
inline ArticleRead ArticleReadOf(const TF_Podesavanje& link, int32_t code, bool slotHeld) {
    ArticleRead r;
    r.verdict = ExchangeVerdict(link);
    if (r.verdict == Verdict::Accepted && slotHeld)
        r.article = Article{code, link.ArtNaziv, link.ArtBarKod, link.ArtOdjeljenje, link.ArtStopa, link.ArtCijena};
    return r;
}

}  // namespace device
