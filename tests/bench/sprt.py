"""Statistics of a match played in game pairs: the score and Elo with its
95 % margin, and the generalised sequential probability ratio test on the
pentanomial distribution of the pair scores.

A pair is one opening played with both colours; the first engine scores 0,
0.5, 1, 1.5 or 2 points in it. Counting pairs rather than games keeps the
correlation between the two games of an opening out of the variance.
Elo figures are logistic: a score s means 400 * log10(s / (1 - s)).
"""
import math

# Points of the first engine in a pair, for each pentanomial cell, as the
# fraction of the pair's two points.
PAIR_SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)
Z95 = 1.959963984540054
# Added to an empty cell so that a mean outside the observed scores stays
# reachable by the constrained maximum likelihood.
EMPTY_CELL = 1e-3


def score_of_elo(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def elo_of_score(score):
    score = min(max(score, 1e-9), 1.0 - 1e-9)
    return 400.0 * math.log10(score / (1.0 - score))


def mean_and_variance(pentanomial):
    """Mean pair score (fraction of the two points) and its variance per pair."""
    n = sum(pentanomial)
    mean = sum(c * a for c, a in zip(pentanomial, PAIR_SCORES)) / n
    variance = sum(c * (a - mean) ** 2 for c, a in zip(pentanomial, PAIR_SCORES)) / n
    return mean, variance


def elo_with_margin(pentanomial):
    """(Elo, low, high) of the first engine, the bounds of the 95 % interval
    from the pairs' standard error; None without any pair."""
    n = sum(pentanomial)
    if n == 0:
        return None
    mean, variance = mean_and_variance(pentanomial)
    error = math.sqrt(variance / n)
    return (elo_of_score(mean), elo_of_score(mean - Z95 * error), elo_of_score(mean + Z95 * error))


def constrained_mle(frequencies, scores, mean):
    """The distribution q closest to the observed frequencies in likelihood
    whose mean is the given one: q_i = f_i / (1 + lam * (a_i - mean)), with
    the Lagrange multiplier lam found by bisection."""
    shifted = [a - mean for a in scores]
    # Every denominator must stay positive: lam lies strictly between these.
    low = max([-1.0 / d for d in shifted if d > 0], default=-1e9)
    high = min([-1.0 / d for d in shifted if d < 0], default=1e9)

    def excess(lam):  # decreasing in lam; zero at the wanted multiplier
        return sum(f * d / (1.0 + lam * d) for f, d in zip(frequencies, shifted))

    for _ in range(200):
        middle = 0.5 * (low + high)
        if excess(middle) > 0:
            low = middle
        else:
            high = middle
    lam = 0.5 * (low + high)
    return [f / (1.0 + lam * d) for f, d in zip(frequencies, shifted)]


def llr(pentanomial, elo0, elo1):
    """Log-likelihood ratio of H1 (Elo = elo1) against H0 (Elo = elo0), each
    hypothesis taking the most likely pentanomial distribution with its mean."""
    n = sum(pentanomial)
    if n == 0:
        return 0.0
    counts = [c if c > 0 else EMPTY_CELL for c in pentanomial]
    total = sum(counts)
    frequencies = [c / total for c in counts]
    q0 = constrained_mle(frequencies, PAIR_SCORES, score_of_elo(elo0))
    q1 = constrained_mle(frequencies, PAIR_SCORES, score_of_elo(elo1))
    return n * sum(f * math.log(b / a) for f, a, b in zip(frequencies, q0, q1))


def bounds(alpha, beta):
    """(lower, upper) LLR bounds: below the lower one H0 is accepted, above
    the upper one H1."""
    return math.log(beta / (1.0 - alpha)), math.log((1.0 - beta) / alpha)


class Sprt:
    def __init__(self, elo0=0.0, elo1=5.0, alpha=0.05, beta=0.05):
        self.elo0, self.elo1, self.alpha, self.beta = elo0, elo1, alpha, beta
        self.lower, self.upper = bounds(alpha, beta)

    def llr(self, pentanomial):
        return llr(pentanomial, self.elo0, self.elo1)

    def verdict(self, pentanomial):
        """'H1' once the LLR reaches the upper bound, 'H0' once it falls to
        the lower one, None while the test goes on."""
        value = self.llr(pentanomial)
        if value >= self.upper:
            return 'H1'
        if value <= self.lower:
            return 'H0'
        return None

    def describe(self):
        return 'elo0 %g, elo1 %g, alpha %g, beta %g' % (self.elo0, self.elo1, self.alpha, self.beta)
