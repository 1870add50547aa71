// The device session's fields as records and verdicts, for the models over their request
// operations.
#pragma once

#include "Records.h"
#include "U_Podesavanje.h"

namespace device {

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
    r.verdict = link.LastOutcome == TF_Podesavanje::Outcome::Answered ? Verdict::Accepted
                : link.LastOutcome == TF_Podesavanje::Outcome::Failed ? Verdict::Unanswered
                                                                     : Verdict::Refused;
    if (r.verdict == Verdict::Accepted && slotHeld)
        r.article = Article{code, link.ArtNaziv, link.ArtBarKod, link.ArtOdjeljenje, link.ArtStopa, link.ArtCijena};
    return r;
}

}  // namespace device
