#!/usr/bin/perl
# Prints what C++ headers declare, as the interface record keeps it (scripts/interface-record.sh),
# in one layout whatever the header's: comments, `#pragma once` and blank lines gone; one line per
# declaration, statement, enumerator and access label, each preprocessor line as it stands; a
# block's braces end and begin lines (an initialiser's braces stay inside theirs); adjacent string
# literals joined; single spaces, none where the formatter puts none (inside brackets, after `::`,
# before a comma); two spaces of indentation per block. Rewrapping, reindenting or recommenting a header
# leaves its lines as they were, and a change of what it declares changes the lines it touches.
#
#   perl scripts/interface-declarations.pl [--as NAME] HEADER ...
#
# prints each HEADER's declarations; one named with --as is headed by a blank line and "== NAME".
use strict;
use warnings;

# A string or character literal. A quote that follows a digit or a letter is a digit separator
# (1'000) or part of a name, not a literal.
my $literal = qr/"(?:\\.|[^"\\\n])*"|(?<![0-9A-Za-z_])'(?:\\.|[^'\\\n])*'/;

# The text without comments, continued lines joined; line breaks kept (preprocessor lines end at
# theirs).
sub withoutComments {
    my ($text) = @_;
    $text =~ s/\r//g;
    $text =~ s/\\\n//g;
    my $out = '';
    pos($text) = 0;
    while (pos($text) < length $text) {
        if ($text =~ /\G($literal)/gc) {
            $out .= $1;
        } elsif ($text =~ m{\G//[^\n]*}gc) {
        } elsif ($text =~ m{\G/\*(.*?)\*/}gcs) {
            $out .= ($1 =~ /\n/) ? "\n" : ' ';
        } elsif ($text =~ /\G([^"'\/]+|.)/gcs) {
            $out .= $1;
        }
    }
    return $out;
}

# Single spaces, none just inside parentheses, brackets, braces or a template's `<`, after `::`, nor
# before a comma or a semicolon, outside literals: `f( int a ,  std:: vector< int > b )` is
# `f(int a, std::vector<int > b)`.
sub tidy {
    my ($line) = @_;
    my @parts = split /($literal)/, $line;
    for (my $i = 0; $i < @parts; $i += 2) {
        $parts[$i] =~ s/\s+/ /g;
        $parts[$i] =~ s/([(\[{]|::|(?<![ <])<) /$1/g;
        $parts[$i] =~ s/ ([)\]},;])/$1/g;
    }
    $line = join '', @parts;
    $line =~ s/^ +| +$//g;
    $line =~ s/^(public|protected|private) :$/$1:/;
    return $line;
}

# The words after which a brace opens a block, not an initialiser.
my %blockAfter = map { $_ => 1 } (')', ']', '}', qw(const override final noexcept mutable else do try));
# The words after a block's closing brace that go on the same line.
my %goesOn = map { $_ => 1 } (';', ',', ')', ']', 'else', 'while', 'catch');

sub declarations {
    my ($text) = @_;
    my @out;       # [depth, line]
    my @stack;     # open braces: [kind (block, enum or init), parentheses open outside them]
    my $paren = 0; # parentheses and brackets open inside the innermost brace
    my $line = '';
    my $space = 0;
    my $depth = sub { scalar grep { $_->[0] ne 'init' } @stack };
    my $end = sub {
        my $tidy = tidy($line);
        if ($tidy ne '') {
            my $indent = $depth->() - ($tidy =~ /^(?:public|protected|private):$/ ? 1 : 0);
            push @out, [$indent < 0 ? 0 : $indent, $tidy];
        }
        $line = '';
        $space = 0;
    };
    my $add = sub {
        my ($token) = @_;
        $line .= ($space && $line ne '' ? ' ' : '') . $token;
        $space = 0;
    };
    # The tokens in order, line breaks as whitespace; a preprocessor line is one entry of its own.
    my @all;
    for my $piece (split /\n/, withoutComments($text)) {
        if ($piece =~ /^\s*#/) {
            push @all, ['pp', tidy($piece)] unless $piece =~ /^\s*#\s*pragma\s+once\s*$/;
        } else {
            push @all, ($piece =~ /($literal|[A-Za-z_][A-Za-z0-9_]*|[0-9][0-9A-Za-z_'.]*|\s+|.)/g), "\n";
        }
    }
    my $significant = sub {    # the next token from index i on that is not whitespace
        my ($i) = @_;
        for (; $i < @all; $i++) {
            next if ref $all[$i];
            return ($i, $all[$i]) if $all[$i] !~ /^\s+$/;
        }
        return ($i, '');
    };
    my $previous = '';
    my $lastWasString = 0;
    for (my $i = 0; $i < @all; $i++) {
        my $token = $all[$i];
        if (ref $token) {
            $end->();
            push @out, [$depth->(), $token->[1]];
            $previous = '';
            next;
        }
        if ($token =~ /^\s+$/) {
            $space = 1;
            next;
        }
        if ($token =~ /^"/ && $lastWasString) {
            $line =~ s/"$//;
            $line .= substr($token, 1);
            $space = 0;
            next;
        }
        $lastWasString = $token =~ /^"/ ? 1 : 0;
        if ($token eq '(' || $token eq '[') {
            $add->($token);
            $paren++;
        } elsif ($token eq ')' || $token eq ']') {
            $add->($token);
            $paren-- if $paren > 0;
        } elsif ($token eq '{') {
            my $kind;
            my $top = @stack ? $stack[-1][0] : 'block';
            if ($top eq 'init' && $previous ne ')' && $previous ne ']') {
                $kind = 'init';
            } elsif ($blockAfter{$previous}) {
                $kind = 'block';
            } elsif (tidy($line) =~ /^(?:template\s*<.*>\s*)?(?:(?:inline|static|export)\s+)*(class|struct|union|enum|namespace|extern)\b/) {
                $kind = $1 eq 'enum' ? 'enum' : 'block';
            } elsif ($paren == 0 && $line =~ /\)\s*->/) {
                $kind = 'block';    # after a trailing return type
            } else {
                $kind = 'init';
            }
            my ($next, $after) = $significant->($i + 1);
            if ($after eq '}') {
                # Empty braces stay together; an empty body ends its line unless `;` follows.
                $add->('{}');
                $i = $next;
                my (undef, $following) = $significant->($next + 1);
                $end->() if $kind ne 'init' && !$goesOn{$following};
            } elsif ($kind eq 'init') {
                $add->('{');
                push @stack, ['init', $paren];
                $paren = 0;
            } else {
                $add->('{');
                $end->();
                push @stack, [$kind, $paren];
                $paren = 0;
            }
        } elsif ($token eq '}') {
            my $kind = @stack ? $stack[-1][0] : 'block';
            $end->() if $kind ne 'init';    # the block's last line, inside it
            my $closed = pop @stack;
            $paren = $closed ? $closed->[1] : 0;
            if ($kind eq 'init') {
                $add->('}');
            } else {
                $add->('}');
                my (undef, $following) = $significant->($i + 1);
                $end->() unless $goesOn{$following};
            }
        } elsif ($token eq ';') {
            $add->(';');
            $end->() if $paren == 0 && (!@stack || $stack[-1][0] eq 'block');
        } elsif ($token eq ',') {
            $add->(',');
            $end->() if $paren == 0 && @stack && $stack[-1][0] eq 'enum';
        } elsif ($token eq ':') {
            $add->(':');
            $end->() if tidy($line) =~ /^(?:public|protected|private) ?:$/;
        } else {
            $add->($token);
        }
        $previous = $token;
    }
    $end->();
    print '  ' x $_->[0], $_->[1], "\n" for @out;
}

my $name;
while (@ARGV) {
    my $argument = shift @ARGV;
    if ($argument eq '--as') {
        $name = shift @ARGV;
        next;
    }
    open my $file, '<', $argument or die "interface-declarations.pl: $argument: $!\n";
    my $text = do { local $/; <$file> };
    close $file;
    print "\n== $name\n" if defined $name;
    declarations(defined $text ? $text : '');
    undef $name;
}
