"""The match statistics: Elo with its margin from pair scores, the
constrained maximum likelihood behind the log-likelihood ratio, the ratio
itself against the normal approximation, and the stopping rule."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'bench'))
import sprt  # noqa: E402


def log_likelihood(frequencies, q):
    return sum(f * math.log(x) for f, x in zip(frequencies, q))


class EloTest(unittest.TestCase):
    def test_elo_and_margin_of_hand_computed_samples(self):
        # [1, 2, 5, 8, 4]: 20 pairs scoring 13 of 20, mean 0.65, variance
        # 1.425 / 20 = 0.07125 a pair, standard error sqrt(0.07125 / 20) =
        # 0.059687; 0.65 -+ 1.96 * 0.059687 = 0.53301 .. 0.76699.
        # [2, 4, 8, 4, 2]: mean 0.5, variance 0.075, error 0.061237.
        cases = [([1, 2, 5, 8, 4], 107.54, 22.98, 206.96),
                 ([2, 4, 8, 4, 2], 0.0, -85.06, 85.06),
                 ([0, 0, 3, 0, 0], 0.0, 0.0, 0.0)]
        for pentanomial, elo, low, high in cases:
            with self.subTest(pentanomial=pentanomial):
                got = sprt.elo_with_margin(pentanomial)
                for value, expected in zip(got, (elo, low, high)):
                    self.assertAlmostEqual(value, expected, delta=0.02)

    def test_no_pair_has_no_elo(self):
        self.assertIsNone(sprt.elo_with_margin([0, 0, 0, 0, 0]))

    def test_score_and_elo_are_inverse(self):
        for elo in (-400, -5, 0, 5, 250):
            self.assertAlmostEqual(sprt.elo_of_score(sprt.score_of_elo(elo)), elo, places=9)
        self.assertAlmostEqual(sprt.score_of_elo(400 * math.log10(3)), 0.75, places=12)


class ConstrainedMaximumTest(unittest.TestCase):
    # Directions that change neither the total nor the mean of a pentanomial
    # distribution: moving along them keeps a distribution feasible.
    FEASIBLE_DIRECTIONS = [(1, -2, 1, 0, 0), (0, 1, -2, 1, 0), (0, 0, 1, -2, 1), (1, -1, -1, 1, 0)]

    def test_the_maximiser_has_the_mean_and_no_feasible_step_improves_it(self):
        frequencies = [0.05, 0.2, 0.45, 0.22, 0.08]
        for mean in (0.3, 0.5, 0.507, 0.6, 0.9):
            with self.subTest(mean=mean):
                q = sprt.constrained_mle(frequencies, sprt.PAIR_SCORES, mean)
                self.assertAlmostEqual(sum(q), 1.0, places=9)
                self.assertAlmostEqual(sum(x * a for x, a in zip(q, sprt.PAIR_SCORES)), mean, places=9)
                best = log_likelihood(frequencies, q)
                for direction in self.FEASIBLE_DIRECTIONS:
                    for step in (1e-3, -1e-3):
                        moved = [x + step * d for x, d in zip(q, direction)]
                        if min(moved) > 0:
                            self.assertLess(log_likelihood(frequencies, moved), best)

    def test_the_observed_mean_gives_back_the_observed_frequencies(self):
        frequencies = [0.1, 0.2, 0.3, 0.25, 0.15]
        mean = sum(f * a for f, a in zip(frequencies, sprt.PAIR_SCORES))
        for x, f in zip(sprt.constrained_mle(frequencies, sprt.PAIR_SCORES, mean), frequencies):
            self.assertAlmostEqual(x, f, places=9)


class LlrTest(unittest.TestCase):
    def test_llr_agrees_with_the_normal_approximation(self):
        # For bounds close together the ratio is about
        # N (s1 - s0) (2 m - s0 - s1) / (2 var), with m and var of the pairs.
        samples = [[50, 300, 600, 350, 60], [80, 350, 600, 280, 40], [10, 100, 900, 100, 10]]
        for pentanomial in samples:
            for elo0, elo1 in ((0, 5), (-5, 0), (-3, 1)):
                with self.subTest(pentanomial=pentanomial, bounds=(elo0, elo1)):
                    mean, variance = sprt.mean_and_variance(pentanomial)
                    s0, s1 = sprt.score_of_elo(elo0), sprt.score_of_elo(elo1)
                    approximation = sum(pentanomial) * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance)
                    exact = sprt.llr(pentanomial, elo0, elo1)
                    self.assertAlmostEqual(exact, approximation, delta=0.02 * abs(approximation) + 0.01)

    def test_llr_of_symmetric_cases(self):
        # A sample symmetric about an even score is equally likely under -d and +d.
        self.assertAlmostEqual(sprt.llr([3, 10, 20, 10, 3], -5, 5), 0.0, places=9)
        self.assertEqual(sprt.llr([0, 0, 0, 0, 0], 0, 5), 0.0)
        # Swapping the hypotheses flips the sign.
        sample = [4, 12, 20, 15, 6]
        self.assertAlmostEqual(sprt.llr(sample, 0, 5), -sprt.llr(sample, 5, 0), places=9)

    def test_a_one_sided_sample_gives_a_finite_ratio(self):
        # Only wins: the empty cells keep the losing means reachable.
        value = sprt.llr([0, 0, 0, 0, 30], 0, 5)
        self.assertTrue(math.isfinite(value))
        self.assertGreater(value, 0)
        self.assertLess(sprt.llr([30, 0, 0, 0, 0], 0, 5), 0)


class StoppingRuleTest(unittest.TestCase):
    def test_bounds(self):
        lower, upper = sprt.bounds(0.05, 0.05)
        self.assertAlmostEqual(lower, math.log(0.05 / 0.95), places=12)
        self.assertAlmostEqual(upper, -lower, places=12)
        lower, upper = sprt.bounds(0.05, 0.1)
        self.assertAlmostEqual(lower, -2.2513, places=4)
        self.assertAlmostEqual(upper, 2.8904, places=4)

    def test_verdict_at_and_between_the_bounds(self):
        test = sprt.Sprt(0, 5, 0.05, 0.05)
        cases = [(test.upper, 'H1'), (test.upper + 1, 'H1'), (test.upper - 1e-9, None), (0.0, None),
                 (test.lower + 1e-9, None), (test.lower, 'H0'), (test.lower - 1, 'H0')]
        for value, verdict in cases:
            with self.subTest(llr=value):
                test.llr = lambda pentanomial, value=value: value
                self.assertEqual(test.verdict([1, 1, 1, 1, 1]), verdict)

    def test_real_samples_stop_on_the_right_side(self):
        gain, nonreg = sprt.Sprt(0, 5), sprt.Sprt(-5, 0)
        strong = [20, 150, 400, 250, 60]  # about +35 Elo over 880 pairs
        weak = [60, 250, 400, 150, 20]
        self.assertEqual(gain.verdict(strong), 'H1')
        self.assertEqual(gain.verdict(weak), 'H0')
        self.assertEqual(nonreg.verdict(weak), 'H0')
        self.assertIsNone(gain.verdict([1, 2, 3, 2, 1]))


if __name__ == '__main__':
    unittest.main()
